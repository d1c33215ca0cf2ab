// The whole platform layer.
#pragma once

#include "platform/application.h"
#include "platform/base.h"
#include "platform/bitmap.h"
#include "platform/dialogs.h"
#include "platform/input.h"
#include "platform/locker.h"
#include "platform/menu.h"
#include "platform/message.h"
#include "platform/sound.h"
#include "platform/storage.h"
#include "platform/thread.h"
#include "platform/window.h"
