// Internal consistency reports go to the host, which shows them; the caller
// carries on.
#pragma once

#include "host/corvala.h"

void ReportAssertion(const CorvalaCallbacks *inCallbacks, const char *inExpression, const char *inModule,
                     int32_t inLine);
void ReportAssertion(const CorvalaParameters *ip, const char *inExpression, const char *inModule, int32_t inLine);

// Reports the given expression text, with this line, when cond is false.
#define CORV_CHECK_TEXT(ip, cond, text, module)                                                                        \
  do {                                                                                                                 \
    if (!(cond)) ReportAssertion((ip), (text), (module), __LINE__);                                                    \
  } while (0)

// Reports the condition's own text when it is false.
#define CORV_CHECK(ip, cond, module) CORV_CHECK_TEXT(ip, cond, #cond, module)
