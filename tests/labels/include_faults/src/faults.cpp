// One include of each kind that the labels library may not have.
#include "labels/tape.h"
#include "report.h"
#include "../../../../cli/session.h"
#include "zizire_compose.h"
#include "zizire_tapes.h"
