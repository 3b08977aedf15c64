/*
 * Sets output properties through the host: a string output goes through a Value the host creates
 * and takes back, and a number output goes through a local Value filled in place.
 */
#include "host/outputs.h"

#include "host/text.h"

int16_t SetStringOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1, const char *inText) {
  if (ip == nullptr || ip->mCallbacks == nullptr || inActorInfo == nullptr) return kCorvErrBadArgument;
  CorvalaCallbacks &cb = *ip->mCallbacks;
  Value value;
  ClearValue(&value);
  cb.CreateStringValue(inText != nullptr ? inText : "", &value);
  int16_t err = cb.SetOutputPropertyValue(inActorInfo->mHostActorRef, inIndex1, &value);
  // The Value is released whatever the host returned, so the string never stays with the plug-in.
  cb.ReleaseValue(&value);
  return err;
}

int16_t SetNumberOutput(CorvalaParameters *ip, ActorInfo *inActorInfo, uint16_t inIndex1, uint16_t inType,
                        int32_t inValue) {
  Value value;
  ClearValue(&value);
  value.type = inType;
  value.u.ival = inValue;
  return ip->mCallbacks->SetOutputPropertyValue(inActorInfo->mHostActorRef, inIndex1, &value);
}
