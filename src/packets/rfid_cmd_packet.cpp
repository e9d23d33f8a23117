#include "packets/rfid_cmd_packet.h"
