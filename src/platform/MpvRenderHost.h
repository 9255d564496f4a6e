#pragma once

#include <QObject>
#include <QSize>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;
struct mpv_handle;
struct mpv_render_context;

// Where mpv draws the pictures of one player: a render context made before
// the player loads anything (mpv shows no picture for an item that began
// without one) and kept as long as the player, drawing each new frame into a
// framebuffer on an OpenGL context of its own. The context shares its
// textures with every widget of the application (Qt::AA_ShareOpenGLContexts),
// so any number of views, in any window, draw the latest frame, and a view
// may come and go, or change its window for full screen, without mpv noticing.
// Lives on the main thread, which must run a Qt event loop.
class MpvRenderHost : public QObject {
    Q_OBJECT
public:
    // None without OpenGL, or without textures shared between contexts.
    static std::unique_ptr<MpvRenderHost> create(mpv_handle* handle);
    // Frees the render context with its OpenGL context current; the mpv handle
    // must outlive this.
    ~MpvRenderHost() override;

    // The texture of the latest frame, drawn upside down (row 0 at the top);
    // 0 before the first one.
    unsigned textureId() const;
    QSize frameSize() const;
    // How many frames have been drawn so far.
    quint64 frameCount() const { return frameCount_; }

    // The size in device pixels at which the frames are wanted: mpv scales and
    // letterboxes into it. Takes effect with the next frame.
    void setTargetSize(QSize size);

signals:
    // A new frame is in the texture.
    void frameRendered();

private:
    MpvRenderHost() = default;
    bool setUp(mpv_handle* handle);
    static void onUpdate(void* host);
    void renderIfDue();
    void renderFrame();

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QOpenGLFramebufferObject> framebuffer_;
    mpv_render_context* renderContext_ = nullptr;
    QSize targetSize_{640, 360};
    quint64 frameCount_ = 0;
};
