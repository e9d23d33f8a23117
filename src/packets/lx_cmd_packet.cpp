#include "packets/lx_cmd_packet.h"
