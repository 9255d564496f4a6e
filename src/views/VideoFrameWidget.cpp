#include "views/VideoFrameWidget.h"

#include "platform/MpvRenderHost.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>

VideoFrameWidget::VideoFrameWidget(VideoOutput output, QWidget* parent)
    : QOpenGLWidget(parent), output_(std::move(output)) {
    connect(output_.renderHost(), &MpvRenderHost::frameRendered, this,
            qOverload<>(&QWidget::update));
}

VideoFrameWidget::~VideoFrameWidget() {
    // The base class destroys the context after this object has gone.
    disconnect(contextRelease_);
    makeCurrent();
    releaseGL();
    doneCurrent();
}

void VideoFrameWidget::initializeGL() {
    blitter_.create();
    // A widget moved to another window gets a new context; the old one's
    // objects go with it, while it is still current.
    disconnect(contextRelease_);
    contextRelease_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        releaseGL();
        doneCurrent();
    });
}

void VideoFrameWidget::releaseGL() {
    if (blitter_.isCreated())
        blitter_.destroy();
}

void VideoFrameWidget::resizeGL(int width, int height) {
    output_.renderHost()->setTargetSize(QSize(width, height) * devicePixelRatioF());
}

void VideoFrameWidget::paintGL() {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    const GLuint texture = output_.renderHost()->textureId();
    if (texture == 0 || !blitter_.isCreated())
        return;
    blitter_.bind();
    const QRect viewport(QPoint(0, 0), size() * devicePixelRatioF());
    blitter_.blit(texture, QOpenGLTextureBlitter::targetTransform(viewport, viewport),
                  QOpenGLTextureBlitter::OriginTopLeft);
    blitter_.release();
    ++paintedFrames_;
    emit framePainted();
}
