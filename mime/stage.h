// The one contract of every stage that decoded text passes through on its
// way to the client: the transfer decodings (quoted-printable, base64), the
// charset view, and the scanners that defuse what they find. A stage is
// plain data with plain functions named after it, all alike:
//   xStart     begins, holding nothing;
//   xTake      takes the next character (xTakeRun a run, xTakeLine a line
//              or a piece of one) and writes what it defuses into the held
//              bytes, which it may still do for text it took earlier;
//   xHeldFrom  the first stream offset it may still write into once later
//              text arrives, or HELD_NONE: no byte from there on may go;
//   xGiveUp    those bytes can wait no longer: it settles what it holds
//              failing closed, as if an open pattern were a hit, so that no
//              reader finds in them what the stage no longer can.
// A stage whose text can end also has xEnd: what it holds is read as the
// client reads it at the end. A body reading asks its stages in one list
// (body_stages.cc), so that none is left out before held bytes go.
#pragma once

#include <cstdint>

// The stage holds no byte back.
const uint64_t HELD_NONE = UINT64_MAX;
