/*
 * Turns a path into straight segments in device pixels and paints their stroke and shadow into an
 * image. flatten maps the points, splits the curves and has finish emit a subpath's segments when
 * it ends. Canvas::draw then limits the area to what segments and clip share, keeps for each pixel
 * the largest coverage over the segments, and blends each covered pixel once. Both need the same
 * halfWidth, in device pixels, as square caps are lengthened beforehand. The Canvas vectors are
 * scratch storage reused between drawings, so one Canvas cannot serve two threads at once.
 */
#include "platform/layers/StrokeRaster.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>

namespace platform::layers::strokes {

namespace {

constexpr double tolerance = 0.2; // pixels a flattened curve may stray from the curve
constexpr int maximumPieces = 256;
// A row of a block must fit the 16 bits of a rowMasks_ entry, so a larger block needs a wider mask
// type.
constexpr int block = 16; // pixels a side of the blocks the coverage is gathered in

struct P {
    double x, y;
};

P mapped(const AffineTransform& t, paint::Point p) {
    return {t.a * p.x + t.c * p.y + t.tx, t.b * p.x + t.d * p.y + t.ty};
}

// Cutting a curve into n equal steps of t divides its deviation from the chord by n squared, hence
// the square root: 5 pixels need sqrt(5 / 0.2) = 5 pieces, each straying 5 / 25 = 0.2.
int pieces(double deviation) {
    // Written as a negation so that a NaN deviation gives one piece instead of reaching the
    // conversion to int.
    if (!(deviation > tolerance)) return 1;
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(deviation / tolerance))), 1, maximumPieces);
}

bool finite(const P& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// The open subpath's points, and whether it was closed.
struct Subpath {
    std::vector<P> points;
    bool closed = false;
};

// Appends the gathered points to out as segments and empties the subpath for the next one. It also
// runs on an empty subpath, as before the first move or after a close, and then adds nothing.
void finish(Subpath& subpath, paint::LineCap cap, double halfWidth, std::vector<Segment>& out) {
    std::vector<P>& p = subpath.points;
    // Repeated points make no segment.
    p.erase(std::unique(p.begin(), p.end(), [](const P& a, const P& b) { return a.x == b.x && a.y == b.y; }), p.end());
    if (p.size() < 2) {
        // A lone point with round caps is a dot; with the others nothing.
        if (p.size() == 1 && !subpath.closed && cap == paint::LineCap::round)
            out.push_back({p[0].x, p[0].y, p[0].x, p[0].y, false, false});
        p.clear();
        subpath.closed = false;
        return;
    }
    if (subpath.closed && (p.front().x != p.back().x || p.front().y != p.back().y)) p.push_back(p.front());
    const bool open = !subpath.closed;
    // Square caps are flat as well: their extra length goes into the points below, so draw needs
    // to know only flat and round ends.
    const bool flat = open && cap != paint::LineCap::round;
    if (open && cap == paint::LineCap::square) {
        const auto extend = [halfWidth](P& end, const P& from) {
            const double dx = end.x - from.x, dy = end.y - from.y, length = std::hypot(dx, dy);
            if (length > 0) {
                end.x += dx / length * halfWidth;
                end.y += dy / length * halfWidth;
            }
        };
        // With two points the second call measures from the moved first point, which leaves the
        // direction as it was: (0, 0) to (10, 0) with halfWidth 2 becomes (-2, 0) to (12, 0).
        extend(p.front(), p[1]);
        extend(p.back(), p[p.size() - 2]);
    }
    // Inner ends stay round even with flat caps, as they form the joins. A single open segment has
    // both its ends flat.
    for (std::size_t i = 0; i + 1 < p.size(); ++i)
        out.push_back({p[i].x, p[i].y, p[i + 1].x, p[i + 1].y, flat && i == 0, flat && i + 2 == p.size()});
    p.clear();
    subpath.closed = false;
}

} // namespace

void flatten(const paint::Path& path, const AffineTransform& toDevice, paint::LineCap cap, double halfWidth,
             std::vector<Segment>& out) {
    out.clear();
    Subpath subpath;
    P current{0, 0};
    P start{0, 0};
    for (const paint::Path::Element& element : path.elements()) {
        switch (element.kind) {
        case paint::Path::Element::Kind::move:
            finish(subpath, cap, halfWidth, out);
            current = start = mapped(toDevice, element.points[0]);
            subpath.points.push_back(current);
            break;
        case paint::Path::Element::Kind::line:
            current = mapped(toDevice, element.points[0]);
            subpath.points.push_back(current);
            break;
        case paint::Path::Element::Kind::quad: {
            const P c = mapped(toDevice, element.points[0]), e = mapped(toDevice, element.points[1]);
            // A quadratic strays from its chord by a quarter of its second difference: (0, 0),
            // (10, 20), (20, 0) gives 40 / 4 = 10 pixels, so ceil(sqrt(50)) = 8 pieces.
            const int n = pieces(std::hypot(current.x - 2 * c.x + e.x, current.y - 2 * c.y + e.y) / 4);
            const P s = current;
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                subpath.points.push_back(
                    {u * u * s.x + 2 * u * t * c.x + t * t * e.x, u * u * s.y + 2 * u * t * c.y + t * t * e.y});
            }
            current = e;
            break;
        }
        case paint::Path::Element::Kind::cubic: {
            const P c1 = mapped(toDevice, element.points[0]), c2 = mapped(toDevice, element.points[1]);
            const P e = mapped(toDevice, element.points[2]);
            const P s = current;
            const double d1 = std::hypot(s.x - 2 * c1.x + c2.x, s.y - 2 * c1.y + c2.y);
            const double d2 = std::hypot(c1.x - 2 * c2.x + e.x, c1.y - 2 * c2.y + e.y);
            // An upper bound: a cubic's second derivative is at most 6 times the larger second
            // difference, and the curve strays from a chord by at most an eighth of that, so 6 / 8
            // = 3 / 4.
            const int n = pieces(std::max(d1, d2) * 3 / 4);
            for (int i = 1; i <= n; ++i) {
                const double t = static_cast<double>(i) / n, u = 1 - t;
                const double a = u * u * u, b = 3 * u * u * t, cc = 3 * u * t * t, d = t * t * t;
                subpath.points.push_back(
                    {a * s.x + b * c1.x + cc * c2.x + d * e.x, a * s.y + b * c1.y + cc * c2.y + d * e.y});
            }
            current = e;
            break;
        }
        case paint::Path::Element::Kind::close:
            // Set before finish, which reads it to add the closing side and then resets it.
            subpath.closed = true;
            finish(subpath, cap, halfWidth, out);
            current = start;
            break;
        }
    }
    finish(subpath, cap, halfWidth, out);
    // A NaN or infinite end has no pixel bounds for draw to compute, so such a segment is dropped
    // and the rest of the path stays. This comes last because cap lengthening can also produce
    // such values.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const Segment& s) {
                                 return !finite({s.ax, s.ay}) || !finite({s.bx, s.by});
                             }),
              out.end());
}

void Canvas::draw(std::uint8_t* pixels, int width, int height, ChannelOrder order, const Allowed& allowed,
                  const std::vector<Segment>& segments, double halfWidth, Ink stroke, std::optional<Shadow> shadow) {
    // Where red, green, blue and alpha sit in a pixel's bytes.
    const bool words = order == ChannelOrder::argb32;
    const bool little = std::endian::native == std::endian::little;
    // An argb32 pixel is one 32-bit word with alpha in the highest byte: in memory blue, green,
    // red, alpha on a little-endian machine and the reverse on a big-endian one.
    const int place[4] = {words ? (little ? 2 : 1) : 0, words ? (little ? 1 : 2) : 1, words ? (little ? 0 : 3) : 2,
                          words ? (little ? 3 : 0) : 3};
    const bool hard = stroke.alpha > 0;
    // Dropping a shadow that would paint nothing also keeps a softness of 0 out of the division
    // below.
    if (shadow && !(shadow->ink.alpha > 0 && shadow->softness > 0 && std::isfinite(shadow->softness))) shadow.reset();
    // The negated comparison also turns away a NaN halfWidth. Zero is allowed and gives a line of
    // at most half coverage.
    if (segments.empty() || (!hard && !shadow) || !(halfWidth >= 0) || !std::isfinite(halfWidth)) return;
    const double softness = shadow ? shadow->softness : 0;
    // How far from the centre line a pixel centre can still be covered.
    const double reach = std::max(hard ? halfWidth + 0.5 : 0.0, shadow ? halfWidth + softness : 0.0);

    // The area the segments can reach, in whole blocks.
    double left = width, top = height, right = 0, bottom = 0;
    for (const Segment& s : segments) {
        left = std::min({left, s.ax - reach, s.bx - reach});
        right = std::max({right, s.ax + reach, s.bx + reach});
        top = std::min({top, s.ay - reach, s.by - reach});
        bottom = std::max({bottom, s.ay + reach, s.by + reach});
    }
    // The image within the clip; the area starts on a block's corner, the segments' pixels within
    // the clip.
    const int cx0 = std::max(0, allowed.clipLeft), cy0 = std::max(0, allowed.clipTop);
    const int cx1 = std::min(width, allowed.clipRight), cy1 = std::min(height, allowed.clipBottom);
    // Must come before the clamps, which need a lower bound no greater than the upper one.
    if (cx1 <= cx0 || cy1 <= cy0) return;
    // Rounded down to a multiple of 16: a left of 37.4 gives 37 / 16 * 16 = 32. The area can thus
    // start left of the clip, which is why each segment's range begins no earlier than cx0.
    const int x0 = static_cast<int>(std::floor(std::clamp(left, static_cast<double>(cx0), static_cast<double>(cx1)))) /
                   block * block;
    const int y0 = static_cast<int>(std::floor(std::clamp(top, static_cast<double>(cy0), static_cast<double>(cy1)))) /
                   block * block;
    const int x1 = std::min(cx1, static_cast<int>(std::ceil(std::min(right, static_cast<double>(cx1)))));
    const int y1 = std::min(cy1, static_cast<int>(std::ceil(std::min(bottom, static_cast<double>(cy1)))));
    if (x1 <= x0 || y1 <= y0) return;
    const int columns = (x1 - x0 + block - 1) / block, rows = (y1 - y0 + block - 1) / block;
    // Coverage is gathered in the blocks the segments touch, each given its cells when first
    // touched: two bytes a pixel, the stroke's coverage and the shadow's, from 0 to 255.
    slots_.assign(static_cast<std::size_t>(columns) * rows, -1);
    // Emptied so that the resize on a block's first touch fills its cells with zeros, while the
    // storage is reused.
    cells_.clear();
    rowMasks_.clear();
    constexpr int cellsPerBlock = block * block * 2;

    // Blocks start at multiples of 16 pixels, as the tiles do: a block is a tile.
    static_assert(block == Allowed::tileSide);
    usable_.resize(static_cast<std::size_t>(columns) * rows);
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx)
            usable_[static_cast<std::size_t>(by) * columns + bx] =
                !allowed.tiles ||
                allowed.tiles[static_cast<std::size_t>(y0 / block + by) * allowed.columns + x0 / block + bx] != 0;

    const double reach2 = reach * reach;
    const double spread = shadow ? 1 / (2 * softness) : 0;
    for (const Segment& s : segments) {
        const double dx = s.bx - s.ax, dy = s.by - s.ay;
        const double length2 = dx * dx + dy * dy;
        const double length = std::sqrt(length2);
        // For a dot the inverse of 0 makes along and t 0, so it is drawn as a disc about its
        // point.
        const double inverse = length > 0 ? 1 / length : 0;
        const int sx0 = std::max(std::max(x0, cx0), static_cast<int>(std::floor(std::min(s.ax, s.bx) - reach)));
        const int sx1 = std::min(x1 - 1, static_cast<int>(std::ceil(std::max(s.ax, s.bx) + reach)));
        const int sy0 = std::max(std::max(y0, cy0), static_cast<int>(std::floor(std::min(s.ay, s.by) - reach)));
        const int sy1 = std::min(y1 - 1, static_cast<int>(std::ceil(std::max(s.ay, s.by) + reach)));
        for (int y = sy0; y <= sy1; ++y) {
            const int by = (y - y0) / block;
            const int inBlockRow = (y - y0) % block;
            const std::uint8_t* usableRow = usable_.data() + static_cast<std::size_t>(by) * columns;
            int* slotRow = slots_.data() + static_cast<std::size_t>(by) * columns;
            const double py = y + 0.5 - s.ay;
            // Only the part of the segment within reach of the row's height can cover it.
            int rx0 = sx0, rx1 = sx1;
            // A point at t counts when t * dy is within reach of py. For (0, 0) to (100, 100),
            // reach 2.5 and row 50, t runs from 0.48 to 0.53, so only x from 45 to 56 is tested. A
            // horizontal segment would divide by zero here.
            if (dy != 0) {
                double t0 = (py - reach) / dy, t1 = (py + reach) / dy;
                if (t0 > t1) std::swap(t0, t1);
                t0 = std::max(t0, 0.0);
                t1 = std::min(t1, 1.0);
                if (t0 > t1) continue;
                const double xa = t0 * dx, xb = t1 * dx;
                rx0 = std::max(sx0, static_cast<int>(std::floor(s.ax + std::min(xa, xb) - reach)));
                rx1 = std::min(sx1, static_cast<int>(std::ceil(s.ax + std::max(xa, xb) + reach)));
            }
            for (int x = rx0; x <= rx1; ++x) {
                const int bx = (x - x0) / block;
                if (!usableRow[bx]) {
                    // Jumps to the block's last pixel; the loop's increment then enters the next
                    // block.
                    x = x0 + (bx + 1) * block - 1;
                    continue;
                }
                const double px = x + 0.5 - s.ax;
                // Position along the segment, in pixels from its start, and the squared distance
                // from the nearest point of it.
                const double along = (px * dx + py * dy) * inverse;
                // The clamp makes ends round: beyond an end, the distance is measured to the end
                // point itself.
                const double t = length > 0 ? std::clamp(along * inverse, 0.0, 1.0) : 0.0;
                const double ex = px - t * dx, ey = py - t * dy;
                const double distance2 = ex * ex + ey * ey;
                if (distance2 >= reach2) continue;
                double distance = std::sqrt(distance2);
                // A flat end cuts the stroke where it ends: past it, the distance across the line
                // counts, faded over the pixel about the end.
                double endFade = 1;
                // The fade is centred on the end: along -0.25 gives 0.25, 0 gives 0.5 and 0.5
                // gives 1.
                if (s.flatStart && along < 0.5) {
                    if (along < 0) distance = std::abs(px * dy - py * dx) * inverse;
                    endFade = std::clamp(0.5 + along, 0.0, 1.0);
                }
                if (s.flatEnd && along > length - 0.5) {
                    if (along > length) distance = std::abs(px * dy - py * dx) * inverse;
                    endFade = std::min(endFade, std::clamp(0.5 - (along - length), 0.0, 1.0));
                }
                if (endFade <= 0) continue;
                // Coverage is full up to halfWidth - 0.5 from the centre line and gone at
                // halfWidth + 0.5: with halfWidth 2, a distance of 2 gives 0.5, stored as 128.
                const int line =
                    hard ? static_cast<int>(std::clamp(halfWidth + 0.5 - distance, 0.0, 1.0) * endFade * 255 + 0.5) : 0;
                int soft = 0;
                if (shadow) {
                    // With softness above halfWidth even the centre line stays below full
                    // coverage: halfWidth 2 and softness 6 give k = 8 / 12 there, and so about
                    // 0.74.
                    const double k = std::clamp((halfWidth + softness - distance) * spread, 0.0, 1.0);
                    soft = static_cast<int>(k * k * (3 - 2 * k) * endFade * 255 + 0.5);
                }
                if (line <= 0 && soft <= 0) continue;
                int& slot = slotRow[bx];
                if (slot < 0) {
                    slot = static_cast<int>(cells_.size() / cellsPerBlock);
                    cells_.resize(cells_.size() + cellsPerBlock);
                    rowMasks_.resize(rowMasks_.size() + block);
                }
                const int column = (x - x0) % block;
                rowMasks_[static_cast<std::size_t>(slot) * block + inBlockRow] |=
                    static_cast<std::uint16_t>(1u << column);
                // Taken after the resize above, which may move the cells.
                std::uint8_t* cell =
                    cells_.data() + static_cast<std::size_t>(slot) * cellsPerBlock + (inBlockRow * block + column) * 2;
                // The largest value and not the sum, so a translucent stroke is no darker where it
                // crosses itself and the order of the segments does not matter.
                cell[0] = static_cast<std::uint8_t>(std::max<int>(cell[0], line));
                cell[1] = static_cast<std::uint8_t>(std::max<int>(cell[1], soft));
            }
        }
    }

    // Source over, the shadow beneath the stroke: each ink's premultiplied bytes for every level of
    // coverage, then one blend a pixel.
    const auto levels = [](const Ink& ink, std::array<std::array<int, 4>, 256>& table) {
        for (int v = 0; v < 256; ++v) {
            const double value = v / 255.0;
            table[v] = {static_cast<int>(ink.red * value + 0.5), static_cast<int>(ink.green * value + 0.5),
                        static_cast<int>(ink.blue * value + 0.5), static_cast<int>(ink.alpha * value + 0.5)};
        }
    };
    std::array<std::array<int, 4>, 256> strokeLevels{}, shadowLevels{};
    levels(stroke, strokeLevels);
    if (shadow) levels(shadow->ink, shadowLevels);
    const auto over = [&place](std::uint8_t* out, const std::array<int, 4>& source) {
        if (source[3] <= 0) return;
        // With alpha 128, a source of 100 over a channel of 200 gives 100 + (200 * 127 + 127) /
        // 255 = 200; the 127 added rounds to nearest. The min stops a colour larger than its alpha
        // from wrapping round in the byte.
        const int keep = 255 - source[3];
        for (int c = 0; c < 4; ++c) {
            std::uint8_t& channel = out[place[c]];
            channel = static_cast<std::uint8_t>(std::min(255, source[c] + (channel * keep + 127) / 255));
        }
    };
    for (int by = 0; by < rows; ++by) {
        for (int bx = 0; bx < columns; ++bx) {
            const int slot = slots_[static_cast<std::size_t>(by) * columns + bx];
            if (slot < 0) continue;
            const int px0 = x0 + bx * block, py0 = y0 + by * block;
            // Only the rows need a limit here: columns outside the area have no bit in the mask.
            const int py1 = std::min(py0 + block, y1);
            for (int y = py0; y < py1; ++y) {
                // Only the pixels that some segment covered.
                unsigned mask = rowMasks_[static_cast<std::size_t>(slot) * block + (y - py0)];
                const std::uint8_t* cells =
                    cells_.data() + static_cast<std::size_t>(slot) * cellsPerBlock + (y - py0) * block * 2;
                std::uint8_t* row = pixels + (static_cast<std::size_t>(y) * width + px0) * 4;
                while (mask) {
                    const int column = std::countr_zero(mask);
                    // Clears the lowest set bit: binary 10100 yields column 2, then 4.
                    mask &= mask - 1;
                    const std::uint8_t* cell = cells + column * 2;
                    std::uint8_t* out = row + column * 4;
                    if (cell[1]) over(out, shadowLevels[cell[1]]);
                    if (cell[0]) over(out, strokeLevels[cell[0]]);
                }
            }
        }
    }
}

} // namespace platform::layers::strokes
