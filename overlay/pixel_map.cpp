// Learning and applying pixel maps; see pixel_map.h.
#include "overlay/pixel_map.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>

namespace {

typedef std::array<uint8_t, 256> PixelTable;

// The tables met so far, each kept once: most pixels of a drawing share
// theirs with many others (fully covered ones, untouched channels).
struct TableIndex {
    std::map<PixelTable, uint16_t> places;
    std::vector<PixelTable> *tables;
};

const size_t maxTables = 65535;

int PixelMap_tableFor(TableIndex &index, const PixelTable &table, uint16_t *place)
{
    auto found = index.places.find(table);
    if (found != index.places.end()) {
        *place = found->second;
        return 1;
    }
    if (index.tables->size() >= maxTables)
        return 0;
    *place = (uint16_t)index.tables->size();
    index.places.emplace(table, *place);
    index.tables->push_back(table);
    return 1;
}

// Outside the box the scratch image keeps a value no grey level repeats in
// all three channels at once, so a stroke that strays out of the box shows.
const cv::Scalar outsideValue(1, 2, 3);

int PixelMap_stayedInBox(const cv::Mat &scratch, const cv::Rect &box)
{
    for (int y = 0; y < scratch.rows; y++) {
        const cv::Vec3b *row = scratch.ptr<cv::Vec3b>(y);
        for (int x = 0; x < scratch.cols; x++) {
            if (box.contains(cv::Point(x, y)))
                continue;
            if (row[x] != cv::Vec3b(1, 2, 3))
                return 0;
        }
    }
    return 1;
}

}  // namespace

void PixelMap_clear(PixelMap *map)
{
    map->entries.clear();
    map->tables.clear();
    map->bounds = cv::Rect();
}

int PixelMap_learn(PixelMap *map, cv::Size size, cv::Rect box, cv::Point anchor, PixelMapDraw draw,
                   const void *context)
{
    PixelMap_clear(map);
    box &= cv::Rect(0, 0, size.width, size.height);
    if (box.empty())
        return 1;
    // What the drawing left in the box over each grey level, a copy of the
    // box per level, and which channels of which pixels it changed at all.
    const size_t boxBytes = (size_t)box.area() * 3;
    const size_t rowBytes = (size_t)box.width * 3;
    std::vector<uint8_t> results(boxBytes * 256);
    cv::Mat changed(box.height, box.width, CV_8UC3, cv::Scalar::all(0));
    cv::Mat changedAtLevel;
    cv::Mat scratch(size, CV_8UC3, outsideValue);
    for (int level = 0; level < 256; level++) {
        cv::Mat inBox = scratch(box);
        inBox.setTo(cv::Scalar::all(level));
        draw(scratch, context);
        uint8_t *out = &results[boxBytes * level];
        for (int y = 0; y < box.height; y++)
            std::memcpy(out + rowBytes * y, inBox.ptr<uint8_t>(y), rowBytes);
        cv::compare(inBox, cv::Scalar::all(level), changedAtLevel, cv::CMP_NE);
        changed |= changedAtLevel;
    }
    // Outside the box nothing was set back between the levels, so one look
    // at the end finds any stroke that strayed there.
    if (!PixelMap_stayedInBox(scratch, box))
        return 0;
    PixelTable identity;
    for (int level = 0; level < 256; level++)
        identity[level] = (uint8_t)level;
    TableIndex index{{}, &map->tables};
    uint16_t identityPlace;
    PixelMap_tableFor(index, identity, &identityPlace);
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = 0; y < box.height; y++) {
        for (int x = 0; x < box.width; x++) {
            const size_t first = rowBytes * y + 3 * (size_t)x;
            const cv::Vec3b &changedHere = changed.at<cv::Vec3b>(y, x);
            if (!changedHere[0] && !changedHere[1] && !changedHere[2])
                continue;
            PixelMapEntry entry{(int16_t)(box.x + x - anchor.x), (int16_t)(box.y + y - anchor.y),
                                {identityPlace, identityPlace, identityPlace}};
            for (int channel = 0; channel < 3; channel++) {
                if (!changedHere[channel])
                    continue;
                PixelTable table;
                for (int level = 0; level < 256; level++)
                    table[level] = results[boxBytes * level + first + channel];
                if (!PixelMap_tableFor(index, table, &entry.table[channel])) {
                    PixelMap_clear(map);
                    return 0;
                }
            }
            map->entries.push_back(entry);
            left = std::min(left, (int)entry.dx);
            right = std::max(right, (int)entry.dx);
            top = std::min(top, (int)entry.dy);
            bottom = std::max(bottom, (int)entry.dy);
        }
    }
    if (!map->entries.empty())
        map->bounds = cv::Rect(left, top, right - left + 1, bottom - top + 1);
    return 1;
}

int PixelMap_fits(const PixelMap &map, const cv::Mat &image, cv::Point anchor)
{
    if (map.entries.empty())
        return 1;
    cv::Rect placed = map.bounds + anchor;
    return (placed & cv::Rect(0, 0, image.cols, image.rows)) == placed;
}

void PixelMap_apply(const PixelMap &map, cv::Mat &image, cv::Point anchor)
{
    const std::array<uint8_t, 256> *tables = map.tables.data();
    uint8_t *origin = image.data;
    const size_t step = image.step[0];
    for (const PixelMapEntry &entry : map.entries) {
        uint8_t *pixel = origin + (size_t)(anchor.y + entry.dy) * step + 3 * (size_t)(anchor.x + entry.dx);
        pixel[0] = tables[entry.table[0]][pixel[0]];
        pixel[1] = tables[entry.table[1]][pixel[1]];
        pixel[2] = tables[entry.table[2]][pixel[2]];
    }
}
