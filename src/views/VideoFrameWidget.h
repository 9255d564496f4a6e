#pragma once

#include "platform/VideoOutput.h"

#include <QOpenGLTextureBlitter>
#include <QOpenGLWidget>

// Draws the latest frame of a player's render host, scaled to the widget, and
// tells the host the size it is shown at. It keeps the player (and so the
// host) alive for as long as it shows it, so the host's texture never goes
// before the widget that draws it.
class VideoFrameWidget : public QOpenGLWidget {
    Q_OBJECT
public:
    explicit VideoFrameWidget(VideoOutput output, QWidget* parent = nullptr);
    ~VideoFrameWidget() override;

    // How many frames of the video this widget has painted.
    quint64 paintedFrameCount() const { return paintedFrames_; }

signals:
    // A frame of the video (not the black of an empty player) was painted.
    void framePainted();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void releaseGL();

    VideoOutput output_;
    QMetaObject::Connection contextRelease_;
    QOpenGLTextureBlitter blitter_;
    quint64 paintedFrames_ = 0;
};
