/*
 * Loads the ValueTags component and checks what it shows and where. An empty list must show its
 * replacement text and no tags; three values are then laid out at three widths, each chosen to
 * force a different wrapping. Positions are compared with the tags' measured sizes, so the test
 * doesn't depend on fonts.
 */
#include <gtest/gtest.h>

#include <QQuickItem>

#include "AppTestKit.h"

namespace velmarin::app {
namespace {

using testing::QmlLoad;

QList<QQuickItem*> tags(QObject* root) {
    QList<QQuickItem*> shown;
    for (auto* child : qobject_cast<QQuickItem*>(root)->childItems()) {
        // Skips the replacement text and children that are hidden or have no width, leaving the
        // tags in layout order.
        if (child->objectName() != QStringLiteral("emptyTags") && child->isVisible() && child->width() > 0)
            shown << child;
    }
    return shown;
}

TEST(ValueTags, AnEmptyListShowsOnlyItsTextAndTagsWrapAtTheWidth) {
    QmlLoad empty(QStringLiteral("components/ValueTags.qml"),
                  {{QStringLiteral("values"), QStringList{}}, {QStringLiteral("emptyText"), QStringLiteral("none")}});
    ASSERT_NE(empty.root(), nullptr) << empty.warnings().toStdString();
    EXPECT_TRUE(empty.find(QStringLiteral("emptyTags"))->property("visible").toBool());
    EXPECT_EQ(empty.find(QStringLiteral("emptyTags"))->property("text").toString(), QStringLiteral("none"));
    EXPECT_TRUE(tags(empty.root()).isEmpty());

    QmlLoad three(
        QStringLiteral("components/ValueTags.qml"),
        {{QStringLiteral("values"), QStringList{QStringLiteral("Ann"), QStringLiteral("Bob"), QStringLiteral("Cy")}}});
    ASSERT_NE(three.root(), nullptr) << three.warnings().toStdString();
    auto* flow = qobject_cast<QQuickItem*>(three.root());
    EXPECT_FALSE(three.find(QStringLiteral("emptyTags"))->property("visible").toBool());
    // Unlimited room: one row, the gaps between them 6.
    flow->setWidth(10000);
    // A positioner places its children later, when it is polished; forcing it makes the new
    // positions readable right away.
    QMetaObject::invokeMethod(flow, "forceLayout");
    auto shown = tags(flow);
    ASSERT_EQ(shown.size(), 3);
    EXPECT_EQ(shown[1]->x(), shown[0]->width() + 6);
    EXPECT_EQ(shown[2]->y(), 0);
    // Room for exactly the first two and their gap: the third starts the next row.
    flow->setWidth(shown[0]->width() + 6 + shown[1]->width());
    QMetaObject::invokeMethod(flow, "forceLayout");
    EXPECT_EQ(shown[1]->y(), 0);
    EXPECT_EQ(shown[2]->x(), 0);
    EXPECT_EQ(shown[2]->y(), shown[0]->height() + 6);
    // Narrower than one tag: each sits alone on its row, at the left.
    flow->setWidth(1);
    QMetaObject::invokeMethod(flow, "forceLayout");
    EXPECT_EQ(shown[0]->x(), 0);
    EXPECT_EQ(shown[0]->y(), 0);
    EXPECT_EQ(shown[1]->x(), 0);
    // Greater than 0 is enough here, as the exact row distance was checked above.
    EXPECT_GT(shown[1]->y(), 0);
    EXPECT_TRUE(three.warnings().isEmpty()) << three.warnings().toStdString();
}

}  // namespace
}  // namespace velmarin::app
