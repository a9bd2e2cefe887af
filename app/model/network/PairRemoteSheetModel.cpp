/*
 * Holds the state behind the pairing sheet and runs one pairing at a time through the
 * application's pool. The setters announce only real changes, while pair hands the id and code to
 * the pool and turns its answer into an error text or the paired signal. busy_ spans the time
 * between the two.
 */
#include "model/network/PairRemoteSheetModel.h"

#include "model/AppModel.h"
#include "support/ErrorText.h"
#include "support/Text.h"

namespace velmarin::app {

PairRemoteSheetModel::PairRemoteSheetModel(QObject* parent) : QObject(parent) {}

QObject* PairRemoteSheetModel::appModelObject() const { return model_.data(); }

void PairRemoteSheetModel::setAppModel(QObject* model) {
    auto* appModel = qobject_cast<AppModel*>(model);
    if (appModel == model_) return;
    model_ = appModel;
    emit appModelChanged();
}

void PairRemoteSheetModel::setInstanceId(const QString& id) {
    if (id == instanceId_) return;
    instanceId_ = id;
    emit instanceChanged();
}

void PairRemoteSheetModel::setName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    emit instanceChanged();
}

void PairRemoteSheetModel::setCode(const QString& code) {
    if (code == code_) return;
    code_ = code;
    emit changed();
}

bool PairRemoteSheetModel::pairEnabled(const QString& code) const {
    // A code of spaces or line breaks trims to nothing and counts as none; "12 34" passes.
    return !busy_ && !text::trimmed(code.toStdString()).empty();
}

void PairRemoteSheetModel::pair(const QString& code) {
    if (busy_ || !model_) return;
    // Set before the pool is called, so an answer that came during the call itself could still
    // clear it.
    busy_ = true;
    error_.clear();
    emit changed();
    // The pool trims the code itself; it gets the text as typed.
    model_->pool().pair(
        instanceId_.toStdString(), code.toStdString(),
        [self = QPointer<PairRemoteSheetModel>(this)](std::exception_ptr failure) {
            if (!self) return;
            if (failure) {
                self->error_ = QString::fromStdString(errorText(failure, "The pairing could not be completed."));
                self->busy_ = false;
                emit self->changed();
                return;
            }
            // busy_ is still true here, so a handler that calls pair again is ignored.
            emit self->paired();
            // Closing the sheet may have taken this showing with it.
            if (!self) return;
            self->busy_ = false;
            emit self->changed();
        });
}

void PairRemoteSheetModel::codeEdited() {
    if (busy_ || error_.isEmpty()) return;
    error_.clear();
    emit changed();
}

}  // namespace velmarin::app
