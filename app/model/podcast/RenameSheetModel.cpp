/*
 * Keeps the values and the edited name from begin() until save() hands the name on through
 * committed(), with wording and name checks left to DimensionGridRules.
 */
#include "model/podcast/RenameSheetModel.h"

#include <set>
#include <string>

#include "rules/DimensionGridRules.h"

namespace velmarin::app {

void RenameSheetModel::begin(const QStringList& values, const QString& suggested) {
    // The set drops duplicates: "a", "b", "a" goes on as two names.
    std::set<std::string> names;
    for (const auto& value : values) names.insert(value.toStdString());
    values_.clear();
    for (const auto& value : DimensionGridRules::listedValues(names)) values_ << QString::fromStdString(value);
    name_ = suggested;
    emit changed();
}

bool RenameSheetModel::save() {
    // Tested again here because a lone line break passes canConfirm() yet commits as empty.
    const std::string name = DimensionGridRules::committedName(name_.toStdString());
    if (name.empty()) return false;
    emit committed(QString::fromStdString(name));
    return true;
}

QString RenameSheetModel::title() const {
    return QString::fromStdString(DimensionGridRules::renameTitle(static_cast<std::size_t>(values_.size())));
}

QString RenameSheetModel::buttonTitle() const {
    return QString::fromStdString(DimensionGridRules::renameButton(static_cast<std::size_t>(values_.size())));
}

void RenameSheetModel::setName(const QString& name) {
    // Stops a bound text field that writes the same text back from raising changed() again.
    if (name == name_) return;
    name_ = name;
    emit changed();
}

bool RenameSheetModel::canConfirm() const { return DimensionGridRules::canConfirmName(name_.toStdString()); }

}  // namespace velmarin::app
