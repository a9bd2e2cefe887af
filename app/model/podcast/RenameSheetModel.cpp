#include "model/podcast/RenameSheetModel.h"

#include <set>
#include <string>

#include "rules/DimensionGridRules.h"

namespace velmarin::app {

namespace rules = DimensionGridRules;

void RenameSheetModel::begin(const QStringList& values, const QString& suggested) {
    std::set<std::string> names;
    for (const auto& value : values) names.insert(value.toStdString());
    values_.clear();
    for (const auto& value : rules::listedValues(names)) values_ << QString::fromStdString(value);
    name_ = suggested;
    emit changed();
}

bool RenameSheetModel::save() {
    const std::string name = rules::committedName(name_.toStdString());
    if (name.empty()) return false;
    emit committed(QString::fromStdString(name));
    return true;
}

QString RenameSheetModel::title() const {
    return QString::fromStdString(rules::renameTitle(static_cast<std::size_t>(values_.size())));
}

QString RenameSheetModel::buttonTitle() const {
    return QString::fromStdString(rules::renameButton(static_cast<std::size_t>(values_.size())));
}

void RenameSheetModel::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit changed();
}

bool RenameSheetModel::canConfirm() const { return rules::canConfirmName(name_.toStdString()); }

}  // namespace velmarin::app
