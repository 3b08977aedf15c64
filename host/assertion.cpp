/*
 * Forwards internal consistency failures to the host's AssertionFailed service, replacing a null
 * expression or module with an empty string. Null parameters, callbacks or service make the report
 * do nothing, so checks can run before the host is set up.
 */
#include "host/assertion.h"

void ReportAssertion(const CorvalaCallbacks *inCallbacks, const char *inExpression, const char *inModule,
                     int32_t inLine) {
  if (inCallbacks == nullptr || inCallbacks->AssertionFailed == nullptr) return;
  inCallbacks->AssertionFailed(inExpression != nullptr ? inExpression : "", inModule != nullptr ? inModule : "",
                               inLine);
}

void ReportAssertion(const CorvalaParameters *ip, const char *inExpression, const char *inModule, int32_t inLine) {
  ReportAssertion(ip != nullptr ? ip->mCallbacks : nullptr, inExpression, inModule, inLine);
}
