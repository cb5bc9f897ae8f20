#pragma once

#include "platform/gl/Renderer.h"
#include "platform/scene/Entity.h"
#include "platform/scene/Lights.h"

#include <QOpenGLWindow>

#include <functional>
#include <memory>
#include <string>

namespace platform::glwindow {

// A window that shows a scene through the OpenGL renderer, with a transparent background (an
// ARGB surface; the desktop shows through wherever nothing is drawn when a compositor runs).
// Each paint draws the scene into a multisampled target of the window's pixel size and copies it
// onto the window. Call requestFrame() (or update()) to have it painted again; while new textures
// are still arriving within the renderer's upload budget the window asks for the next frame
// itself.
class SceneWindow : public QOpenGLWindow {
public:
    explicit SceneWindow(QWindow* parent = nullptr);
    ~SceneWindow() override;

    void setScene(std::shared_ptr<Entity> root, std::shared_ptr<PerspectiveCamera> camera);
    void requestFrame() { update(); }

    // Null until the window's context exists (after it is first shown).
    gl::Renderer* renderer() const { return renderer_.get(); }

    // Called before each paint with the context current.
    std::function<void()> beforeFrame;
    // Called once when the renderer cannot start or a frame fails; the window then stays clear.
    std::function<void(const std::string& message)> onFailure;

protected:
    void initializeGL() override;
    void paintGL() override;

private:
    void fail(const std::string& message);

    std::shared_ptr<Entity> root_;
    std::shared_ptr<PerspectiveCamera> camera_;
    std::unique_ptr<gl::Renderer> renderer_;
    std::unique_ptr<gl::RenderTarget> target_;
    bool failed_ = false;
    // Looked up once with the context; used to clear the window even when drawing fails.
    PFNGLCLEARPROC clear_ = nullptr;
    PFNGLCLEARCOLORPROC clearColor_ = nullptr;
};

} // namespace platform::glwindow
