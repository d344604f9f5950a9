#include "metapatch.h"
