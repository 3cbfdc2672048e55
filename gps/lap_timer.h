// Lap timing from GPS fixes: laps, sector splits and a live delta against
// the best lap. Pure logic, no I/O and no clock of its own: every time is the
// receiver's time of a fix. The GPS worker owns one LapTimer and feeds it
// each fix in order; it prints the events (LapTimer_formatEvent) and hands
// LapTimer_status to the display and the recording.
//
// How it times:
// - Positions are projected onto a flat plane (equirectangular, centred on
//   the start/finish line's middle), which is accurate to millimetres over
//   a race track.
// - A crossing is when the straight path between two consecutive fixes cuts
//   a line segment; its time is interpolated between the two fixes by where
//   the path meets the line. A fix exactly on the line counts once. Each
//   line's direction of travel is set by its first crossing; a crossing the
//   other way (reversing over it) is ignored.
// - Lap 0 is the out-lap until the first start/finish crossing, which
//   begins lap 1 without an event (the out-lap has no time); each further
//   crossing ends lap n (a LAP event) and begins lap n + 1. A crossing less
//   than minLapS after the lap began is ignored (a false lap: the car came
//   back over the line at once).
// - Sector lines give one split per lap and line: the time since the lap
//   began, with the best lap's split at the same line for comparison.
// - Live delta: at each fix of a lap, the time into this lap minus the time
//   the best lap took to the same point: the point of the best lap's path
//   nearest to the car, looked for around the same distance along the lap,
//   whose time comes from the best lap's (distance along, time) record.
//
// Lost fixes. A path between two fixes further apart than maxGapS is not
// known, so no crossing is taken from it, and the lap under way is
// "broken": it is never the best lap (its path has a hole), though its time
// is still given when both of its crossings were seen. When the unknown path
// may have crossed the start/finish line (the straight line between the two
// fixes does, in the direction of travel) or the gap is long enough to hide
// a whole lap (at least minLapS), the laps around it cannot be timed: the
// lap under way ends there without a time (an untimed LAP event), and the
// next crossing ends the lap the gap began, again without a time, since its
// start is unknown. No lap time is ever made up from a guessed crossing. A
// shorter gap (a few lost fixes) is interpolated over like any other path.
// Sector lines are not timed across a gap (that lap has no split there).
// Before the first crossing a gap changes nothing: timing waits for a line.
//
// Result convention: functions returning int return 1 on success and 0 when
// the input was refused (a bad track, a fix with non-finite values or not
// later than the previous fix); they never fail otherwise.
#pragma once
#include <cstddef>
#include <vector>

#include "gps/lap_geometry.h"

enum { LAP_TIMER_MAX_SECTORS = 16 };

struct LapPoint {
    double latitudeDeg;
    double longitudeDeg;
};

// A line across the track, from one side to the other.
struct LapLine {
    LapPoint first;
    LapPoint second;
};

struct LapTrack {
    LapLine startFinish;
    LapLine sector[LAP_TIMER_MAX_SECTORS];  // in the order the car meets them
    int sectorCount;
    double minLapS;  // crossings sooner than this after a lap began are false laps
    double maxGapS;  // a longer path between fixes is a loss of fix
};

// Defaults: no sectors, minLapS 20 s, maxGapS 1 s. The lines are zero.
void LapTrack_defaults(LapTrack *track);

// One GPS fix, as the receiver dated it.
struct LapFix {
    double timeS;  // receiver's time, seconds (any fixed origin, e.g. the Unix epoch)
    double latitudeDeg;
    double longitudeDeg;
};

enum LapEventKind {
    LAP_EVENT_LAP = 1,     // a lap ended (a start/finish crossing)
    LAP_EVENT_SECTOR = 2,  // a sector line was crossed during a lap
};

struct LapEvent {
    int kind;          // LapEventKind
    int lap;           // the lap that ended (LAP) or is under way (SECTOR), from 1
    int sector;        // SECTOR: the sector line, from 1 in the track's order
    int timed;         // 0 when no time can be given (see "Lost fixes")
    double timeS;      // LAP: the lap time; SECTOR: time since the lap began
    int best;          // LAP: 1 when this is the best lap so far
    double previousBestS;  // LAP: the best lap before this one; NaN if none
    double bestSplitS;     // SECTOR: the best lap's split at this line; NaN if none
    double crossingS;      // receiver's time of the crossing; NaN if unknown
};

// At most every line crossed on one path between two fixes, plus an untimed
// lap end from a gap.
enum { LAP_MAX_EVENTS_PER_FIX = LAP_TIMER_MAX_SECTORS + 2 };

struct LapEvents {
    LapEvent event[LAP_MAX_EVENTS_PER_FIX];
    int count;
};

// Where timing stands after the latest fix.
struct LapStatus {
    int lap;             // lap under way: 0 the out-lap (or waiting for the line after a gap)
    int lapTimed;        // 1 when the lap under way has a known start
    double lapTimeS;     // time into the lap under way at the latest fix; NaN if not timed
    double lastLapS;     // NaN until a lap was timed
    double bestLapS;     // NaN until a lap counted as best
    double deltaS;       // live delta; NaN without a best lap or a timed lap
    int lastSector;      // sector line of the latest split this lap; 0: none yet
    double lastSplitS;   // that split; NaN if none
    double bestSplitS;   // the best lap's split at that line; NaN if none
    double fixTimeS;     // receiver's time of the latest fix; NaN before the first
};

// One point of a lap's path.
struct LapPathPoint {
    LapXY position;
    double distanceM;  // along the path since the lap's start crossing
    double timeS;      // since the lap's start crossing
};

struct LapLineState {
    LapXY first;
    LapXY second;
    int direction;  // side of the line travel goes to: +1 or -1; 0 until first crossed
};

struct LapTimer {
    LapTrack track;
    LapProjection projection;  // centred on the start/finish line's middle
    LapLineState startFinish;
    LapLineState sector[LAP_TIMER_MAX_SECTORS];

    int haveFix;
    LapFix lastFix;
    LapXY lastXY;

    int lap;
    int lapTimed;
    double lapStartS;       // receiver time of the lap's start crossing; NaN if unknown
    double earliestStartS;  // a lap begun in a gap began no sooner than this
    int lapBroken;          // a loss of fix during the lap under way
    std::vector<LapPathPoint> path;    // the lap under way
    double splitS[LAP_TIMER_MAX_SECTORS];  // this lap's splits; NaN until crossed

    double lastLapS;
    double bestLapS;
    std::vector<LapPathPoint> bestPath;
    double bestSplitS[LAP_TIMER_MAX_SECTORS];
    size_t bestMatch;  // index of the best path's segment matched at the latest fix

    double deltaS;
    int lastSector;
};

// The path of a lap under way stops growing after this many points (hours
// at 10 fixes a second, a parked car): the lap is then broken.
enum { LAP_MAX_PATH_POINTS = 200000 };

// Sets the timer up for a track. 0 when the track is unusable: a line's two
// points are the same or not finite, more sectors than LAP_TIMER_MAX_SECTORS,
// or a negative minLapS or non-positive maxGapS.
int LapTimer_init(LapTimer *timer, const LapTrack *track);

// Feeds one fix; the events it caused go into *events (count 0 for none).
// 0, and no change, for a fix with non-finite values or not later than the
// previous one (gpsd may report one receiver time twice).
int LapTimer_addFix(LapTimer *timer, const LapFix *fix, LapEvents *events);

void LapTimer_status(const LapTimer *timer, LapStatus *status);

// "m:ss.fff" (minutes as many digits as needed), rounded to the millisecond;
// a negative time gets a leading '-'; a non-finite one is "-:--.---".
// Returns the text's length; the text is cut to fit size.
int LapTimer_formatTime(double seconds, char *text, int size);

// The console line of an event, without a newline:
//   "LAP n m:ss.fff" with " (best)" for a new best lap,
//   "LAP n -:--.---" for a lap that could not be timed,
//   "SECTOR n.k m:ss.fff" for a split.
int LapTimer_formatEvent(const LapEvent *event, char *text, int size);
