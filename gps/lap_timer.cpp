/*
 * Turns a time-ordered stream of GPS fixes into lap, sector and live-delta results. LapTimer_init
 * checks a track and projects its lines onto a plane centred on the start/finish line's middle.
 * LapTimer_addFix then projects each fix and does one of two things: it follows the straight path
 * from the previous fix to find line crossings, or, after a gap longer than maxGapS, it breaks the
 * lap. It then extends the lap's path and recomputes the delta. Crossings drive the lap state
 * through beginLap and completeLap and fill the events buffer passed to each addFix call.
 * LapTimer_status only reads that state.
 */
#include "gps/lap_timer.h"

#include <algorithm>
#include <cmath>

// Half the width of the window, in distance along the best lap, in which
// the point nearest to the car is looked for: wide enough for a different
// line through the corners, narrow enough not to find a nearby stretch of
// track from elsewhere in the lap.
static const double DELTA_WINDOW_MIN_M = 50.0;
// The half-width grows with the best lap but never drops below DELTA_WINDOW_MIN_M. For example, a
// 3000 m best lap gives a 300 m window, and a 400 m lap gives max(50, 40) = 50 m.
static const double DELTA_WINDOW_PART_OF_LAP = 0.1;

// Value-initialises the whole track first, so both points of every line are zero. A track left
// this way is refused by LapTimer_init, since lineUsable rejects a line whose two points are
// equal.
void LapTrack_defaults(LapTrack *track)
{
    *track = LapTrack{};
    track->sectorCount = 0;
    track->minLapS = 20.0;
    track->maxGapS = 1.0;
}

// Latitude must lie strictly inside ±90, so a pole is refused, while longitude may equal ±180.
static int pointUsable(LapPoint point)
{
    return std::isfinite(point.latitudeDeg) && std::isfinite(point.longitudeDeg) && std::fabs(point.latitudeDeg) < 90.0 &&
           std::fabs(point.longitudeDeg) <= 180.0;
}

// A line needs two usable points that differ in latitude or longitude.
static int lineUsable(const LapLine *line)
{
    return pointUsable(line->first) && pointUsable(line->second) &&
           (line->first.latitudeDeg != line->second.latitudeDeg || line->first.longitudeDeg != line->second.longitudeDeg);
}

// Uses timer->projection, so LapTimer_init must set up the projection before projecting any line.
// The direction starts at 0, so the first crossing followPath sees on this line sets it.
static void projectLine(const LapTimer *timer, const LapLine *line, LapLineState *state)
{
    state->first = LapProjection_toXY(&timer->projection, line->first.latitudeDeg, line->first.longitudeDeg);
    state->second = LapProjection_toXY(&timer->projection, line->second.latitudeDeg, line->second.longitudeDeg);
    state->direction = 0;
}

// NaN marks a line not crossed yet: sectorCrossed records a split only while its slot is NaN.
static void clearSplits(double *splits)
{
    for (int k = 0; k < LAP_TIMER_MAX_SECTORS; k++)
        splits[k] = NAN;
}

// Every check runs before *timer is written, so a refused track leaves the timer as it was. On
// success all state is reset and the timer waits in lap 0, untimed, with no fix.
int LapTimer_init(LapTimer *timer, const LapTrack *track)
{
    if (track->sectorCount < 0 || track->sectorCount > LAP_TIMER_MAX_SECTORS || !lineUsable(&track->startFinish))
        return 0;
    for (int k = 0; k < track->sectorCount; k++)
        if (!lineUsable(&track->sector[k]))
            return 0;
    // Written negated so that NaN is refused too, since any comparison with NaN is false.
    if (!(track->minLapS >= 0.0) || !(track->maxGapS > 0.0))
        return 0;

    *timer = LapTimer{};
    timer->track = *track;
    const LapLine &line = track->startFinish;
    LapProjection_init(&timer->projection, (line.first.latitudeDeg + line.second.latitudeDeg) / 2.0,
                       (line.first.longitudeDeg + line.second.longitudeDeg) / 2.0);
    projectLine(timer, &track->startFinish, &timer->startFinish);
    for (int k = 0; k < track->sectorCount; k++)
        projectLine(timer, &track->sector[k], &timer->sector[k]);
    // NaN marks a time not known yet; LapTimer_status passes these through, so a fresh timer
    // reports NaN for the last lap, best lap and delta.
    timer->lapStartS = NAN;
    timer->earliestStartS = NAN;
    clearSplits(timer->splitS);
    clearSplits(timer->bestSplitS);
    timer->lastLapS = NAN;
    timer->bestLapS = NAN;
    timer->deltaS = NAN;
    return 1;
}

// Takes the next free slot, relying on LapTimer_addFix having reset count for this fix. Every time
// is set to NaN, so fields a kind does not use read as unknown.
static LapEvent *newEvent(LapEvents *events, int kind, int lap)
{
    LapEvent *event = &events->event[events->count++];
    *event = LapEvent{};
    event->kind = kind;
    event->lap = lap;
    event->timeS = NAN;
    event->previousBestS = NAN;
    event->bestSplitS = NAN;
    event->crossingS = NAN;
    return event;
}

// Begins lap `lap`: at the crossing `at` (time startS) when it is known,
// untimed (startS NaN) when it began unseen in a gap.
static void beginLap(LapTimer *timer, int lap, double startS, LapXY at)
{
    timer->lap = lap;
    // A lap is timed exactly when its start time is known. An untimed lap keeps an empty path, so
    // extendPath adds nothing to it.
    timer->lapTimed = !std::isnan(startS);
    timer->lapStartS = startS;
    timer->lapBroken = 0;
    timer->path.clear();
    if (timer->lapTimed)
        timer->path.push_back(LapPathPoint{at, 0.0, 0.0});
    clearSplits(timer->splitS);
    timer->lastSector = 0;
    timer->deltaS = NAN;
}

// Adds a point to the path of the lap under way.
static void extendPath(LapTimer *timer, LapXY at, double timeS)
{
    // An untimed lap records no points, since they could have no time since the lap's start.
    if (!timer->lapTimed || timer->path.empty())
        return;
    // At the limit the lap is marked broken rather than growing further: it can still be timed but
    // never becomes the best path.
    if (timer->path.size() >= LAP_MAX_PATH_POINTS) {
        timer->lapBroken = 1;
        return;
    }
    const LapPathPoint &last = timer->path.back();
    // Distance accumulates straight lengths between consecutive points. For example, hops of 3 m
    // and then 4 m give distances of 3 m and 7 m.
    timer->path.push_back(LapPathPoint{at, last.distanceM + LapXY_distance(last.position, at), timeS - timer->lapStartS});
}

// A lap ended at the start/finish crossing `at`, time crossingS.
static void completeLap(LapTimer *timer, double crossingS, LapXY at, LapEvents *events)
{
    // The LAP event is always emitted; it carries a time only when the lap's start was seen.
    LapEvent *event = newEvent(events, LAP_EVENT_LAP, timer->lap);
    event->crossingS = crossingS;
    event->previousBestS = timer->bestLapS;
    if (timer->lapTimed) {
        // Closing the path at the crossing point makes the best path end on the line, so its last
        // distance is the lap length that updateDelta scales its window by.
        extendPath(timer, at, crossingS);
        double lapS = crossingS - timer->lapStartS;
        event->timed = 1;
        event->timeS = lapS;
        timer->lastLapS = lapS;
        // A broken lap is timed but never becomes best. The comparison is strict, so an equal time
        // keeps the older best lap and its path.
        if (!timer->lapBroken && (std::isnan(timer->bestLapS) || lapS < timer->bestLapS)) {
            event->best = 1;
            timer->bestLapS = lapS;
            // The swap hands the finished path to bestPath without copying it; the old best path
            // lands in path, which beginLap clears right after.
            timer->bestPath.swap(timer->path);
            std::copy(timer->splitS, timer->splitS + LAP_TIMER_MAX_SECTORS, timer->bestSplitS);
            // Reset because segment indexes from the replaced best path no longer apply.
            timer->bestMatch = 0;
        }
    }
    // The crossing that ends one lap begins the next at the same time and point.
    beginLap(timer, timer->lap + 1, crossingS, at);
}

static void startFinishCrossed(LapTimer *timer, double crossingS, LapXY at, LapEvents *events)
{
    // lap 0 with no timed lap holds only until the first crossing, since bridgeGap never leaves
    // lap 0.
    if (timer->lap == 0 && !timer->lapTimed) {
        beginLap(timer, 1, crossingS, at);
        return;
    }
    // An untimed lap counts minLapS from earliestStartS, the soonest it can have begun. For
    // example, a gap starting at 100 s with minLapS 20 ignores crossings before 120 s.
    double startS = timer->lapTimed ? timer->lapStartS : timer->earliestStartS;
    if (crossingS - startS < timer->track.minLapS)
        return;  // a false lap: back over the line right after the lap began
    completeLap(timer, crossingS, at, events);
}

static void sectorCrossed(LapTimer *timer, int k, double crossingS, LapEvents *events)
{
    // Splits are taken only in a timed lap, and only once per line and lap: crossing a line again
    // keeps the first split.
    if (timer->lap == 0 || !timer->lapTimed || !std::isnan(timer->splitS[k]))
        return;
    double splitS = crossingS - timer->lapStartS;
    timer->splitS[k] = splitS;
    // lastSector is 1-based, so LapTimer_status reads index lastSector - 1.
    timer->lastSector = k + 1;
    LapEvent *event = newEvent(events, LAP_EVENT_SECTOR, timer->lap);
    event->sector = k + 1;
    event->timed = 1;
    event->timeS = splitS;
    event->bestSplitS = timer->bestSplitS[k];
    event->crossingS = crossingS;
}

// fraction is where along the path from the previous fix the line is met, from 0 at that fix. side
// is compared against the line's direction.
struct LineCrossing {
    int line;  // -1 start/finish, else the sector index
    double fraction;
    int side;
};

// Whether a crossing goes the line's way; the first crossing sets the way.
static int inDirection(LapLineState *line, int side)
{
    // The first crossing in either direction fixes the direction for good; later crossings from
    // the other side are skipped by followPath.
    if (line->direction == 0)
        line->direction = side;
    return side == line->direction;
}

// Every line the path from the previous fix to this one crosses, in the
// order the car met them.
static int findCrossings(const LapTimer *timer, LapXY from, LapXY to, LineCrossing *crossings)
{
    // Each line adds at most one crossing, so sectorCount + 1 slots suffice.
    int count = 0;
    LineCrossing crossing;
    if (LapCrossing_find(timer->startFinish.first, timer->startFinish.second, from, to, &crossing.fraction, &crossing.side)) {
        crossing.line = -1;
        crossings[count++] = crossing;
    }
    for (int k = 0; k < timer->track.sectorCount; k++) {
        if (LapCrossing_find(timer->sector[k].first, timer->sector[k].second, from, to, &crossing.fraction, &crossing.side)) {
            crossing.line = k;
            crossings[count++] = crossing;
        }
    }
    // Sorting puts crossings in the order met. For example, with sector 1 at fraction 0.3 and
    // start/finish at 0.7, the split goes to the old lap before the new lap begins.
    std::sort(crossings, crossings + count,
              [](const LineCrossing &a, const LineCrossing &b) { return a.fraction < b.fraction; });
    return count;
}

// A path between two fixes close enough in time to be taken as straight.
static void followPath(LapTimer *timer, const LapFix *fix, LapXY to, LapEvents *events)
{
    const LapFix &from = timer->lastFix;
    LineCrossing crossings[LAP_TIMER_MAX_SECTORS + 1];
    int count = findCrossings(timer, timer->lastXY, to, crossings);
    for (int i = 0; i < count; i++) {
        const LineCrossing &crossing = crossings[i];
        LapLineState *line = crossing.line < 0 ? &timer->startFinish : &timer->sector[crossing.line];
        if (!inDirection(line, crossing.side))
            continue;
        // Interpolated linearly: fixes at 10.0 s and 10.1 s with fraction 0.4 give 10.04 s.
        double crossingS = from.timeS + crossing.fraction * (fix->timeS - from.timeS);
        if (crossing.line < 0) {
            // The crossing point is interpolated the same way and becomes the origin of the next
            // lap's path.
            LapXY at = {timer->lastXY.x + crossing.fraction * (to.x - timer->lastXY.x),
                        timer->lastXY.y + crossing.fraction * (to.y - timer->lastXY.y)};
            startFinishCrossed(timer, crossingS, at, events);
        } else {
            sectorCrossed(timer, crossing.line, crossingS, events);
        }
    }
}

// A loss of fix: the path between the two fixes is unknown.
static void bridgeGap(LapTimer *timer, const LapFix *fix, LapXY to, LapEvents *events)
{
    // Any gap longer than maxGapS marks the lap broken, and no crossing is timed from the unknown
    // path.
    timer->lapBroken = 1;
    if (timer->startFinish.direction == 0)
        return;  // still before the first crossing: nothing to time yet
    double fraction = 0.0;
    int side = 0;
    // The straight line is only a hint here: it neither gives a time nor sets the direction.
    int mayHaveCrossed = LapCrossing_find(timer->startFinish.first, timer->startFinish.second, timer->lastXY, to, &fraction, &side) &&
                         side == timer->startFinish.direction;
    // A short gap that does not cross the line keeps the lap going but broken. For example, with
    // minLapS 20, a 5 s gap away from the line changes only lapBroken.
    if (!mayHaveCrossed && fix->timeS - timer->lastFix.timeS < timer->track.minLapS)
        return;
    if (timer->lap == 0)
        return;
    // The lap under way ended somewhere in the gap; the next one began there.
    LapEvent *event = newEvent(events, LAP_EVENT_LAP, timer->lap);
    event->previousBestS = timer->bestLapS;
    // The next lap starts untimed, so its end is also reported without a time. earliestStartS then
    // keeps a crossing within minLapS of the gap's start from ending it.
    beginLap(timer, timer->lap + 1, NAN, to);
    timer->earliestStartS = timer->lastFix.timeS;
}

// The live delta at the latest point of the lap's path.
static void updateDelta(LapTimer *timer)
{
    // Cleared first, so the delta stays NaN without a timed lap, without a path, or when the best
    // path has no segment.
    timer->deltaS = NAN;
    if (!timer->lapTimed || timer->path.empty() || timer->bestPath.size() < 2)
        return;
    const LapPathPoint &now = timer->path.back();
    const std::vector<LapPathPoint> &best = timer->bestPath;
    double window = std::max(DELTA_WINDOW_MIN_M, DELTA_WINDOW_PART_OF_LAP * best.back().distanceM);
    auto byDistance = [](const LapPathPoint &point, double distance) { return point.distanceM < distance; };
    // Binary searches on distanceM, which never decreases along a path, give the first points at
    // or past the near and far edges of the window.
    size_t first = std::lower_bound(best.begin(), best.end(), now.distanceM - window, byDistance) - best.begin();
    size_t last = std::lower_bound(best.begin(), best.end(), now.distanceM + window, byDistance) - best.begin();
    // Stepping back one includes the segment that straddles the near edge; last is clamped to the
    // final point because segment i runs to i + 1.
    first = first > 0 ? first - 1 : 0;
    last = std::min(last, best.size() - 1);
    // For example, a car at 3500 m against a 3000 m best lap with a 300 m window has first and
    // last both at the final point, so the final segment is searched.
    if (first >= last)
        first = last - 1;  // beyond the best lap's end: its last segment

    // The nearest segment wins by squared distance, and its time is interpolated at the fraction
    // of the nearest point on it.
    double nearest = INFINITY;
    double bestTimeS = NAN;
    for (size_t i = first; i < last; i++) {
        double fraction = 0.0;
        double distanceSquared = LapSegment_nearest(best[i].position, best[i + 1].position, now.position, &fraction);
        if (distanceSquared < nearest) {
            nearest = distanceSquared;
            bestTimeS = best[i].timeS + fraction * (best[i + 1].timeS - best[i].timeS);
            timer->bestMatch = i;
        }
    }
    // Positive means behind the best lap: 42.5 s into this lap where the best lap took 41.8 s
    // gives +0.7 s.
    timer->deltaS = now.timeS - bestTimeS;
}

// Applies the same range rules as pointUsable plus a finite time. Times must strictly increase, so
// a repeated time is refused.
static int fixUsable(const LapTimer *timer, const LapFix *fix)
{
    if (!std::isfinite(fix->timeS) || !std::isfinite(fix->latitudeDeg) || !std::isfinite(fix->longitudeDeg))
        return 0;
    if (std::fabs(fix->latitudeDeg) >= 90.0 || std::fabs(fix->longitudeDeg) > 180.0)
        return 0;
    return !timer->haveFix || fix->timeS > timer->lastFix.timeS;
}

int LapTimer_addFix(LapTimer *timer, const LapFix *fix, LapEvents *events)
{
    // Reset even for a refused fix, so the caller never re-reads events from an earlier fix.
    events->count = 0;
    if (!fixUsable(timer, fix))
        return 0;
    LapXY to = LapProjection_toXY(&timer->projection, fix->latitudeDeg, fix->longitudeDeg);
    // The first fix only sets the starting point, since with no previous fix there is no path to
    // cross a line on.
    if (timer->haveFix) {
        // A gap of exactly maxGapS is still followed as a straight path; only a longer one is
        // bridged.
        if (fix->timeS - timer->lastFix.timeS > timer->track.maxGapS)
            bridgeGap(timer, fix, to, events);
        else
            followPath(timer, fix, to, events);
        // Runs after the crossings, so a lap begun on this path gets its crossing point first and
        // then this fix.
        extendPath(timer, to, fix->timeS);
        updateDelta(timer);
    }
    timer->haveFix = 1;
    // Stored last, because followPath and bridgeGap read the previous fix and its position.
    timer->lastFix = *fix;
    timer->lastXY = to;
    return 1;
}

void LapTimer_status(const LapTimer *timer, LapStatus *status)
{
    status->lap = timer->lap;
    status->lapTimed = timer->lapTimed;
    status->fixTimeS = timer->haveFix ? timer->lastFix.timeS : NAN;
    // Runs to the latest fix, so the shown lap time advances only when fixes arrive.
    status->lapTimeS = timer->lapTimed ? timer->lastFix.timeS - timer->lapStartS : NAN;
    status->lastLapS = timer->lastLapS;
    status->bestLapS = timer->bestLapS;
    status->deltaS = timer->deltaS;
    status->lastSector = timer->lastSector;
    // Both splits refer to the same 1-based line; with no split yet this lap, both are NaN.
    status->lastSplitS = timer->lastSector > 0 ? timer->splitS[timer->lastSector - 1] : NAN;
    status->bestSplitS = timer->lastSector > 0 ? timer->bestSplitS[timer->lastSector - 1] : NAN;
}
