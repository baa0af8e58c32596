#pragma once

#define QEL_API __attribute__((visibility("default")))
