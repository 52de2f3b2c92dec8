// POSIX side: our own implementation of the Win32 names the component calls, each to the contract
// the component relies on and nothing more.
#pragma once

#include "platform/posix/types.h"
#include "platform/posix/com.h"
#include "platform/posix/automation_strings.h"
#include "platform/posix/heaps.h"
#include "platform/posix/system_information.h"
#include "platform/posix/synchronization.h"
#include "platform/posix/library_entry.h"
#include "platform/posix/last_error.h"
#include "platform/posix/module_loading.h"
#include "platform/posix/module_resources.h"
#include "platform/posix/component_categories.h"
#include "platform/posix/text.h"
#include "platform/posix/task_memory.h"
#include "platform/posix/registry.h"
#include "platform/posix/automation_numbers.h"
#include "platform/posix/type_library.h"
#include "platform/posix/guid_text.h"
