#include "platform/MpvRenderHost.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <mpv/render_gl.h>

namespace {

void* procAddress(void*, const char* name) {
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// Makes the context current for the scope and leaves none current after it.
class CurrentContext {
public:
    CurrentContext(QOpenGLContext& context, QOffscreenSurface& surface)
        : context_(context), current_(context.makeCurrent(&surface)) {}
    ~CurrentContext() {
        if (current_)
            context_.doneCurrent();
    }
    explicit operator bool() const { return current_; }

private:
    QOpenGLContext& context_;
    bool current_;
};

} // namespace

std::unique_ptr<MpvRenderHost> MpvRenderHost::create(mpv_handle* handle) {
    std::unique_ptr<MpvRenderHost> host(new MpvRenderHost);
    if (!host->setUp(handle))
        return nullptr;
    return host;
}

bool MpvRenderHost::setUp(mpv_handle* handle) {
    QOpenGLContext* shared = QOpenGLContext::globalShareContext();
    if (!qGuiApp || !shared)
        return false;
    context_ = std::make_unique<QOpenGLContext>();
    context_->setShareContext(shared);
    context_->setFormat(shared->format());
    surface_ = std::make_unique<QOffscreenSurface>();
    surface_->setFormat(context_->format());
    surface_->create();
    if (!context_->create() || !surface_->isValid())
        return false;
    CurrentContext current(*context_, *surface_);
    if (!current)
        return false;

    // No advanced control: with it, mpv's core may wait for the render thread,
    // and this thread also makes blocking client calls (track list, seeks), so
    // the two would freeze each other for good.
    mpv_opengl_init_params glInit{&procAddress, nullptr};
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &glInit},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&renderContext_, handle, params) < 0) {
        renderContext_ = nullptr;
        return false;
    }
    mpv_render_context_set_update_callback(renderContext_, &MpvRenderHost::onUpdate, this);
    return true;
}

MpvRenderHost::~MpvRenderHost() {
    if (!context_)
        return;
    CurrentContext current(*context_, *surface_);
    if (renderContext_) {
        // No update may arrive while the context goes.
        mpv_render_context_set_update_callback(renderContext_, nullptr, nullptr);
        mpv_render_context_free(renderContext_);
    }
    framebuffer_.reset();
}

// Runs on one of mpv's threads, which may not render: it hands over to the
// main thread. A call posted before the destructor dies with this object.
void MpvRenderHost::onUpdate(void* host) {
    QMetaObject::invokeMethod(static_cast<MpvRenderHost*>(host), &MpvRenderHost::renderIfDue,
                              Qt::QueuedConnection);
}

void MpvRenderHost::renderIfDue() {
    if (mpv_render_context_update(renderContext_) & MPV_RENDER_UPDATE_FRAME)
        renderFrame();
}

void MpvRenderHost::renderFrame() {
    CurrentContext current(*context_, *surface_);
    if (!current)
        return;
    if (!framebuffer_ || framebuffer_->size() != targetSize_)
        framebuffer_ = std::make_unique<QOpenGLFramebufferObject>(targetSize_);
    mpv_opengl_fbo target{int(framebuffer_->handle()), targetSize_.width(), targetSize_.height(),
                          0};
    int flipY = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &target},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(renderContext_, params);
    // The views read the texture from their own contexts: it must be complete
    // before they do.
    context_->functions()->glFinish();
    mpv_render_context_report_swap(renderContext_);
    ++frameCount_;
    emit frameRendered();
}

unsigned MpvRenderHost::textureId() const {
    return framebuffer_ ? framebuffer_->texture() : 0;
}

QSize MpvRenderHost::frameSize() const {
    return framebuffer_ ? framebuffer_->size() : QSize();
}

void MpvRenderHost::setTargetSize(QSize size) {
    if (size.isEmpty() || size == targetSize_)
        return;
    targetSize_ = size;
    // A paused video sends no new frame: the one shown is drawn again at the
    // new size, after the view that asked has finished its own drawing.
    if (framebuffer_)
        QMetaObject::invokeMethod(this, &MpvRenderHost::renderFrame, Qt::QueuedConnection);
}
