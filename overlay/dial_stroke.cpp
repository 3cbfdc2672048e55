// Strokes from learned shapes and discs; see dial_stroke.h.
#include "overlay/dial_stroke.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "overlay/pixel_map.h"

namespace {

// OpenCV's sub-pixel coordinates: 16 fractional bits.
const int SUBPIXEL_BITS = 16;
const int64_t SUBPIXEL_ONE = (int64_t)1 << SUBPIXEL_BITS;

// One row of a quad's inside, relative to the stroke's start point.
struct StrokeSpan {
    int16_t dy;
    int16_t x0;
    int16_t x1;  // inclusive
};

// The inside of the quad of one stroke shape.
struct StrokeShape {
    int dx;  // end point minus start point
    int dy;
    int thickness;
    uint32_t firstSpan;
    uint32_t spanCount;
};

// The disc a pen puts round each end point, anchored at its centre.
struct StrokePen {
    cv::Scalar colour;
    int thickness;
    PixelMap disc;
};

struct StrokeAtlas {
    std::vector<StrokeShape> shapes;  // sorted by (dx, dy, thickness)
    std::vector<StrokeSpan> spans;
    std::vector<StrokePen> pens;
    std::vector<cv::Point> radiiAsked;  // (outer, inner) of the scales prepared
};

StrokeAtlas atlas;

bool StrokeShape_before(const StrokeShape &shape, int dx, int dy, int thickness)
{
    if (shape.dx != dx)
        return shape.dx < dx;
    if (shape.dy != dy)
        return shape.dy < dy;
    return shape.thickness < thickness;
}

// Where the shape is, or where it would go.
std::vector<StrokeShape>::iterator StrokeAtlas_place(int dx, int dy, int thickness)
{
    return std::lower_bound(atlas.shapes.begin(), atlas.shapes.end(), 0,
                            [&](const StrokeShape &shape, int) { return StrokeShape_before(shape, dx, dy, thickness); });
}

const StrokeShape *StrokeAtlas_shape(int dx, int dy, int thickness)
{
    auto place = StrokeAtlas_place(dx, dy, thickness);
    if (place == atlas.shapes.end() || place->dx != dx || place->dy != dy || place->thickness != thickness)
        return nullptr;
    return &*place;
}

const StrokePen *StrokeAtlas_pen(const cv::Scalar &colour, int thickness)
{
    for (const StrokePen &pen : atlas.pens) {
        if (pen.colour == colour && pen.thickness == thickness)
            return &pen;
    }
    return nullptr;
}

// The quad round the segment from `from` to `to`, in sub-pixel coordinates:
// the segment pushed out on both sides along its normal by half the
// thickness (half a pixel more for an odd thickness), rounded to the
// nearest sub-pixel. Returns 0 when both ends coincide: no quad, the discs
// alone.
int Stroke_quad(cv::Point from, cv::Point to, int thickness, cv::Point corner[4])
{
    const double dx = from.x - to.x;
    const double dy = to.y - from.y;
    const double lengthSquared = dx * dx + dy * dy;
    if (lengthSquared == 0.0)
        return 0;
    const double halfWidth = (double)((int64_t)thickness << (SUBPIXEL_BITS - 1)) +
                             (thickness & 1) * (double)SUBPIXEL_ONE * 0.5;
    const double scale = halfWidth / std::sqrt(lengthSquared);
    const int offsetX = (int)std::lrint(dy * scale);
    const int offsetY = (int)std::lrint(dx * scale);
    const int fromX = from.x << SUBPIXEL_BITS, fromY = from.y << SUBPIXEL_BITS;
    const int toX = to.x << SUBPIXEL_BITS, toY = to.y << SUBPIXEL_BITS;
    corner[0] = cv::Point(fromX + offsetX, fromY + offsetY);
    corner[1] = cv::Point(fromX - offsetX, fromY - offsetY);
    corner[2] = cv::Point(toX - offsetX, toY - offsetY);
    corner[3] = cv::Point(toX + offsetX, toY + offsetY);
    return 1;
}

// The quad's edges as thin anti-aliased lines, in the order the quad's fill
// draws them: from the last corner round to it again.
void Stroke_drawEdges(cv::Mat &image, const cv::Point corner[4], const cv::Scalar &colour)
{
    for (int edge = 0; edge < 4; edge++) {
        const int first = (edge + 3) % 4;
        cv::line(image, corner[first], corner[(first + 1) % 4], colour, 1, cv::LINE_AA, SUBPIXEL_BITS);
    }
}

// A single-channel scratch image that holds any shape of a stroke of this
// size, with the stroke's start point at `origin`.
struct StrokeScratch {
    cv::Mat image;
    cv::Point origin;
};

StrokeScratch Stroke_scratchFor(int dx, int dy, int thickness)
{
    const int margin = thickness + 8;
    StrokeScratch scratch;
    scratch.origin = cv::Point(margin + std::max(0, -dx), margin + std::max(0, -dy));
    scratch.image = cv::Mat(std::abs(dy) + 2 * margin + 1, std::abs(dx) + 2 * margin + 1, CV_8UC1);
    return scratch;
}

// The quad's inside is what its fill sets that its edges alone do not: the
// two differ there over some plain background, in some colour. Grey levels
// and colours at both ends and in the middle find every such pixel (the
// tests hold the result against cv::line over every grey level).
cv::Mat Stroke_findInside(const StrokeScratch &scratch, const cv::Point corner[4])
{
    cv::Mat inside(scratch.image.size(), CV_8UC1, cv::Scalar(0));
    cv::Mat filled = scratch.image.clone();
    cv::Mat edged = scratch.image.clone();
    cv::Mat differs;
    for (int colour : {40, 128, 250}) {
        for (int background : {0, 255}) {
            filled.setTo(cv::Scalar(background));
            edged.setTo(cv::Scalar(background));
            cv::fillConvexPoly(filled, corner, 4, cv::Scalar(colour), cv::LINE_AA, SUBPIXEL_BITS);
            Stroke_drawEdges(edged, corner, cv::Scalar(colour));
            cv::compare(filled, edged, differs, cv::CMP_NE);
            inside |= differs;
        }
    }
    return inside;
}

void Stroke_learnShape(int dx, int dy, int thickness)
{
    StrokeShape shape = {dx, dy, thickness, (uint32_t)atlas.spans.size(), 0};
    StrokeScratch scratch = Stroke_scratchFor(dx, dy, thickness);
    cv::Point corner[4];
    if (Stroke_quad(scratch.origin, scratch.origin + cv::Point(dx, dy), thickness, corner)) {
        cv::Mat inside = Stroke_findInside(scratch, corner);
        for (int y = 0; y < inside.rows; y++) {
            const uint8_t *row = inside.ptr<uint8_t>(y);
            for (int x = 0; x < inside.cols; x++) {
                if (row[x] == 0)
                    continue;
                int end = x;
                while (end + 1 < inside.cols && row[end + 1] != 0)
                    end++;
                atlas.spans.push_back(StrokeSpan{(int16_t)(y - scratch.origin.y), (int16_t)(x - scratch.origin.x),
                                                 (int16_t)(end - scratch.origin.x)});
                x = end;
            }
        }
    }
    shape.spanCount = (uint32_t)atlas.spans.size() - shape.firstSpan;
    atlas.shapes.insert(StrokeAtlas_place(dx, dy, thickness), shape);
}

struct DiscDrawing {
    cv::Point centre;
    cv::Scalar colour;
    int thickness;
};

void Stroke_drawDisc(cv::Mat &image, const void *context)
{
    const DiscDrawing *disc = static_cast<const DiscDrawing *>(context);
    cv::circle(image, cv::Point(disc->centre.x << SUBPIXEL_BITS, disc->centre.y << SUBPIXEL_BITS),
               disc->thickness << (SUBPIXEL_BITS - 1), disc->colour, cv::FILLED, cv::LINE_AA, SUBPIXEL_BITS);
}

void Stroke_learnPen(const cv::Scalar &colour, int thickness)
{
    const int reach = thickness + 4;
    const cv::Size size(4 * reach + 1, 4 * reach + 1);
    const DiscDrawing disc = {cv::Point(2 * reach, 2 * reach), colour, thickness};
    StrokePen pen = {colour, thickness, PixelMap()};
    const cv::Rect box(reach, reach, 2 * reach + 1, 2 * reach + 1);
    if (PixelMap_learn(&pen.disc, size, box, disc.centre, Stroke_drawDisc, &disc))
        atlas.pens.push_back(pen);
}

// The stroke lies far enough inside the image that neither the thin lines
// nor the fill are cut at its border, so they are drawn as at the learning:
// the quad's corners lie half the thickness and half a pixel beyond the end
// points (a hundredth more for the corners' rounding), and a thin line is
// drawn whole only while its ends keep two pixels off the near border and
// three off the far one.
int Stroke_wellInside(const cv::Mat &image, cv::Point from, cv::Point to, int thickness)
{
    const double cornerReach = thickness / 2.0 + 0.51;
    const double nearest = 2.0 + cornerReach;
    return std::min(from.x, to.x) >= nearest && std::min(from.y, to.y) >= nearest &&
           std::max(from.x, to.x) <= image.cols - 1 - nearest && std::max(from.y, to.y) <= image.rows - 1 - nearest;
}

void Stroke_fillInside(cv::Mat &image, cv::Point from, const StrokeShape &shape, const cv::Scalar &colour)
{
    const cv::Vec3b paint((uint8_t)colour[0], (uint8_t)colour[1], (uint8_t)colour[2]);
    for (uint32_t i = 0; i < shape.spanCount; i++) {
        const StrokeSpan &span = atlas.spans[shape.firstSpan + i];
        cv::Vec3b *row = image.ptr<cv::Vec3b>(from.y + span.dy);
        for (int x = from.x + span.x0; x <= from.x + span.x1; x++)
            row[x] = paint;
    }
}

// Plain colours only: a colour outside 0..255 or with fractions would be
// saturated by cv::line where the fill above would not.
int Stroke_plainColour(const cv::Scalar &colour)
{
    for (int channel = 0; channel < 3; channel++) {
        if (colour[channel] < 0 || colour[channel] > 255 || colour[channel] != std::floor(colour[channel]))
            return 0;
    }
    return 1;
}

}  // namespace

void DialStroke_learn(cv::Point from, cv::Point to, const cv::Scalar &colour, int thickness)
{
    if (thickness < 2 || !Stroke_plainColour(colour))
        return;
    const cv::Point delta = to - from;
    if (StrokeAtlas_shape(delta.x, delta.y, thickness) == nullptr)
        Stroke_learnShape(delta.x, delta.y, thickness);
    if (StrokeAtlas_pen(colour, thickness) == nullptr)
        Stroke_learnPen(colour, thickness);
}

int DialStroke_draw(cv::Mat &image, cv::Point from, cv::Point to, const cv::Scalar &colour, int thickness)
{
    if (image.type() != CV_8UC3 || thickness < 2 || !Stroke_plainColour(colour) ||
        !Stroke_wellInside(image, from, to, thickness)) {
        cv::line(image, from, to, colour, thickness, cv::LINE_AA, 0);
        return 0;
    }
    const StrokeShape *shape = StrokeAtlas_shape(to.x - from.x, to.y - from.y, thickness);
    const StrokePen *pen = StrokeAtlas_pen(colour, thickness);
    if (shape == nullptr || pen == nullptr) {
        DialStroke_learn(from, to, colour, thickness);
        shape = StrokeAtlas_shape(to.x - from.x, to.y - from.y, thickness);
        pen = StrokeAtlas_pen(colour, thickness);
    }
    if (shape == nullptr || pen == nullptr || !PixelMap_fits(pen->disc, image, from) ||
        !PixelMap_fits(pen->disc, image, to)) {
        cv::line(image, from, to, colour, thickness, cv::LINE_AA, 0);
        return 0;
    }
    cv::Point corner[4];
    if (Stroke_quad(from, to, thickness, corner)) {
        Stroke_drawEdges(image, corner, colour);
        Stroke_fillInside(image, from, *shape, colour);
    }
    PixelMap_apply(pen->disc, image, from);
    PixelMap_apply(pen->disc, image, to);
    return 1;
}

int DialStroke_firstAskFor(int outerRadius, int innerRadius)
{
    const cv::Point radii(outerRadius, innerRadius);
    if (std::find(atlas.radiiAsked.begin(), atlas.radiiAsked.end(), radii) != atlas.radiiAsked.end())
        return 0;
    atlas.radiiAsked.push_back(radii);
    return 1;
}

size_t DialStroke_shapeCount(void)
{
    return atlas.shapes.size();
}

void DialStroke_forget(void)
{
    atlas = StrokeAtlas();
}
