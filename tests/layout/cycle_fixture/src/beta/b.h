#pragma once
#include "alpha/a.h"
