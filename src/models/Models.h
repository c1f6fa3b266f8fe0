// Chief header of the wire records: include this to get every record.
#pragma once

#include "Config.h"
#include "IDCodec.h"
#include "Json.h"
#include "Message.h"
#include "Chats.h"
#include "Host.h"
#include "NotifPrefs.h"
#include "Replies.h"
#include "Fleet.h"
#include "WorkItems.h"
