#pragma once

#include "platform/scene/Color.h"
#include "platform/scene/Image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace platform::paint {

// The one 2D painter of the program: paths, strokes, gradients and images drawn into an RGBA8
// bitmap, for textures, overlays, fabrics and seasonal art.
//
// The bitmap: 8 bits a component, bytes R, G, B, A in memory, alpha premultiplied, sRGB, 4 * width
// bytes a row with no padding, memory row 0 the top row. Drawing coordinates have their origin at
// the lower left corner of the bitmap, x to the right and y upwards; one unit is one pixel.
//
// Colours are given with straight alpha (platform::Color, components 0...1); the bitmap stores
// them premultiplied. The same calls give the same bytes every time, on every thread.
//
// A Painter is used by one thread at a time; any number of painters may paint in parallel on any
// threads, with no display and no application object.

// Creating a bitmap that cannot exist (an empty or overlarge size, no memory for it).
struct PaintError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Point {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const Point&, const Point&) = default;
};

// x, y is the corner with the smallest coordinates (the lower left one in drawing coordinates).
struct Rect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class FillRule { nonZero, evenOdd };
enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
// normal: source over. multiply: the separable Multiply of the PDF blend modes (what lies under
// shows through, darkened by the source). clear: what the shape covers becomes transparent,
// whatever the colour (partly covered pixels in proportion to their coverage and the alpha).
enum class BlendMode { normal, multiply, clear };
// As seen in drawing coordinates (y up): counterclockwise turns from +x towards +y.
enum class ArcDirection { counterclockwise, clockwise };

// A path in drawing coordinates: subpaths of lines and Bézier curves. Plain data; arcs, ellipses and
// rounded corners are kept as cubic curves.
class Path {
public:
    struct Element {
        enum class Kind { move, line, quad, cubic, close };
        Kind kind = Kind::move;
        // move and line: points[0]; quad: control, end; cubic: control 1, control 2, end.
        Point points[3]{};
    };

    void moveTo(Point point);
    // Without a current point each of these starts a subpath at its first point instead.
    void lineTo(Point point);
    void quadTo(Point control, Point end);
    void cubicTo(Point control1, Point control2, Point end);
    // Closes the current subpath with a line back to its start; a line or curve after it starts a new
    // subpath there.
    void close();

    // Closed subpaths of their own, each starting with a move.
    void addRect(Rect rect);
    // The corner radii are limited to half the rectangle's width and height.
    void addRoundedRect(Rect rect, double radiusX, double radiusY);
    // The ellipse inscribed in the rectangle, counterclockwise from its rightmost point.
    void addEllipse(Rect rect);
    // An arc of the circle about centre from startAngle to endAngle (radians, from +x towards +y),
    // turning in the given direction: a line joins it to the current point when there is one,
    // otherwise it starts a subpath. A turn of a whole circle or more draws the whole circle; any
    // other sweep is taken modulo a whole turn (so from 0 to -pi/2 counterclockwise is three
    // quarters of the circle).
    void addArc(Point centre, double radius, double startAngle, double endAngle, ArcDirection direction);
    void addPath(const Path& other);
    // Empties the path, keeping its storage, so that a path rebuilt each frame in the same object
    // allocates only when it outgrows every earlier one.
    void clear();

    bool isEmpty() const { return elements_.empty(); }
    bool hasCurrentPoint() const { return hasCurrent_; }
    // The end of the last element; (0, 0) when there is none.
    Point currentPoint() const { return current_; }
    const std::vector<Element>& elements() const { return elements_; }

private:
    void ensureStart(Point point);

    std::vector<Element> elements_;
    Point current_{};
    Point subpathStart_{};
    bool hasCurrent_ = false;
    bool needsMove_ = false; // the last subpath was closed
};

struct GradientStop {
    double location = 0.0; // 0 at the start, 1 at the end
    Color color;
};

// Colours between stops are interpolated on their straight components; before the first stop the
// first colour holds and after the last the last. Stops need not be sorted.
//
// Unless extended, a gradient paints nothing outside its span: a linear one nothing before the line
// through its start or after the line through its end (both at right angles to it), a radial one
// nothing outside the circles swept from its start circle to its end circle (so a start radius
// above zero inside the end circle leaves the start circle unpainted).
struct LinearGradient {
    Point start;
    Point end;
    std::vector<GradientStop> stops;
    bool extendBeforeStart = false;
    bool extendAfterEnd = false;
};

struct RadialGradient {
    Point startCentre;
    double startRadius = 0.0;
    Point endCentre;
    double endRadius = 0.0;
    std::vector<GradientStop> stops;
    bool extendBeforeStart = false;
    bool extendAfterEnd = false;
};

class Painter {
public:
    // A width by height bitmap of transparent black. Throws PaintError when either side is not
    // positive, exceeds 16384, or the memory cannot be had. A painter moved from may only be
    // destroyed or assigned to.
    Painter(int width, int height);
    ~Painter();
    Painter(Painter&&) noexcept;
    Painter& operator=(Painter&&) noexcept;
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;

    int width() const;
    int height() const;
    std::size_t bytesPerRow() const { return static_cast<std::size_t>(width()) * 4; }

    // The graphics state: transform, clip, fill and stroke colours, line settings, blend mode, alpha,
    // antialiasing and image smoothing. restore() without a matching save() does nothing.
    void save();
    void restore();

    // Each changes the drawing coordinates of what follows, as the last step before the existing
    // transform (so scale(-1, 1) after translate(w, 0) mirrors about x = w / 2).
    void translate(double dx, double dy);
    void rotate(double radians); // counterclockwise in drawing coordinates
    void scale(double sx, double sy);

    // Intersects the clip with the path's inside (under the current transform). The clip's edge is
    // antialiased wherever what is drawn through it is.
    void clip(const Path& path, FillRule rule = FillRule::nonZero);
    void clipToRect(Rect rect);

    void setFillColor(Color color);    // default opaque black
    void setStrokeColor(Color color);  // default opaque black
    void setLineWidth(double width);   // default 1
    void setLineCap(LineCap cap);      // default butt
    void setLineJoin(LineJoin join);   // default miter
    void setMiterLimit(double limit);  // default 10
    void setBlendMode(BlendMode mode); // default normal
    void setAlpha(double alpha);       // 0...1, multiplies everything drawn; default 1
    void setAntialiasing(bool on);     // default on
    void setImageSmoothing(bool on);   // filter scaled images; default on

    void fill(const Path& path, FillRule rule = FillRule::nonZero);
    void stroke(const Path& path);
    void fillRect(Rect rect);
    void fillEllipse(Rect rect);
    // Fills the current clip with the gradient (in drawing coordinates), through the blend mode and
    // alpha.
    void drawGradient(const LinearGradient& gradient);
    void drawGradient(const RadialGradient& gradient);
    // Draws the image scaled into the rectangle, upright: its row 0 along the rectangle's top edge
    // (the larger y). Its premultiplied flag says how to read its alpha and its channel order how
    // to read its pixels. An empty image draws nothing.
    void drawImage(const RGBA8Image& image, Rect rect);
    // Sets every pixel of the bitmap to the colour, ignoring transform, clip, blend mode and alpha.
    void fillBitmap(Color color);

    // The bitmap's bytes in the layout above, for reading and writing between drawing calls: valid
    // until the next drawing call (or the painter's end), which sees what was written.
    std::uint8_t* pixels();
    const std::uint8_t* pixels() const;
    // A copy of the bitmap, marked premultiplied.
    RGBA8Image image() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Saves a painter's graphics state for a scope and restores it when the scope ends.
class SavedPainterState {
public:
    explicit SavedPainterState(Painter& painter) : painter_(painter) { painter_.save(); }
    ~SavedPainterState() { painter_.restore(); }
    SavedPainterState(const SavedPainterState&) = delete;
    SavedPainterState& operator=(const SavedPainterState&) = delete;

private:
    Painter& painter_;
};

} // namespace platform::paint
