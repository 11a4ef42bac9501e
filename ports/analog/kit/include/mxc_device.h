// The chip kit's device header: everything about the MAX32690 a driver needs.
#pragma once
#include "max32690.h"
#include "mxc_errors.h"
