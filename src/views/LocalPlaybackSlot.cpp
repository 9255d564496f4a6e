/*
 * Keeps one panel in step with the model. The constructor lays out the panel and the divider, ties
 * the panel's signals to model calls and schedules the first render. After that a request goes
 * from panel to model, and render brings the model's state back to the panel where it differs.
 */
#include "views/LocalPlaybackSlot.h"

#include "model/MainThreadTask.h"
#include "views/CoalescedRefresh.h"
#include "views/LocalPlaybackPanel.h"

#include <QFrame>
#include <QVBoxLayout>

LocalPlaybackSlot::LocalPlaybackSlot(std::shared_ptr<DwexMacModel> model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* inset = new QVBoxLayout;
    inset->setContentsMargins(14, 12, 14, 0);
    panel_ = new LocalPlaybackPanel;
    inset->addWidget(panel_);
    column->addLayout(inset);
    // The inset's bottom is the divider's own spacing.
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addSpacing(12);
    column->addWidget(divider);
    connectPanel();

    // Hidden until the first render, which comes after whoever made the slot
    // has put it in its place: shown before that, it would be a window.
    hide();
    auto* refresh = new CoalescedRefresh(model_.get(), this, [this] { render(); });
    refresh->schedule();
}

void LocalPlaybackSlot::connectPanel() {
    // The raw pointer holds for these connections because the slot keeps model_ and is their
    // context, so they end with it.
    DwexMacModel* model = model_.get();
    connect(panel_, &LocalPlaybackPanel::selectSubtitleRequested, this,
            [model](const QString& id) { model->selectLocalSubtitle(id); });
    connect(panel_, &LocalPlaybackPanel::selectAudioRequested, this,
            [model](const QString& id) { model->selectLocalAudio(id); });
    connect(panel_, &LocalPlaybackPanel::openInVlcRequested, this, [model] { model->openInVlc(); });
    connect(panel_, &LocalPlaybackPanel::closeRequested, this,
            [model] { model->closeLocalPlayback(true); });
    connect(panel_, &LocalPlaybackPanel::playOnTVRequested, this,
            [this] { launchMainThreadTask(model_, &DwexMacModel::playLocalSessionOnTV); });
}

void LocalPlaybackSlot::render() {
    const auto& session = model_->localPlaybackSession();
    // Acts only on a mismatch: hidden with a session shows the slot, not hidden without one hides
    // it. isVisible() would not do, as it is also false inside a hidden parent.
    if (isHidden() == session.has_value())
        setVisible(session.has_value());
    if (!session)
        return;
    // Filled by position, so the order must follow the struct: the two lists share a type, as do
    // the two ids, and would change places without a compile error.
    LocalPlaybackPanelInputs inputs{*session,
                                    model_->localPlayer(),
                                    model_->localPlaybackErrorMessage(),
                                    model_->externalPlayerPrompt(),
                                    model_->localSubtitleOptions(),
                                    model_->localAudioOptions(),
                                    model_->selectedLocalSubtitleID(),
                                    model_->selectedLocalAudioID()};
    // Players are compared by pointer, so a change inside the same player does not count here.
    if (inputs != panel_->inputs())
        panel_->setInputs(inputs);
}
