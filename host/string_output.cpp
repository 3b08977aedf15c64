/*
 * Sets a string output: the host creates a string Value, the Value goes to the output, and the
 * host takes it back.
 */
#include "host/string_output.h"

#include "host/text.h"

int16_t SetStringOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1,
                        const char *inText) {
  // Without these, nothing is created and kCorvErrBadArgument is returned.
  if (ip == nullptr || ip->mCallbacks == nullptr || inActorInfo == nullptr) return kCorvErrBadArgument;
  CorvalaCallbacks &cb = *ip->mCallbacks;
  Value value;
  ClearValue(&value);
  cb.CreateStringValue(inText != nullptr ? inText : "", &value);
  int16_t err = cb.SetOutputPropertyValue(inActorInfo->mHostActorRef, inIndex1, &value);
  cb.ReleaseValue(&value);
  return err;
}
