/*
 * Finds a property's help text: the host turns the property type and index into a table index, the
 * entry there is chosen, and CopyText writes it bounded and terminated.
 */
#include "host/help.h"

#include "host/text.h"

const char *HelpTextAt(std::span<const char *const> inTable, uint32_t inIndex) {
  // A null entry counts the same as an index past the end, so the result is never null.
  if (inIndex >= inTable.size() || inTable[inIndex] == nullptr) return "";
  return inTable[inIndex];
}

void CopyHelpString(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType, uint16_t inPropertyIndex1,
                    std::span<const char *const> inTable, char *outText, uint32_t inMaxCharacters) {
  if (outText == nullptr || inMaxCharacters == 0) return;
  const char *text = "";
  if (ip != nullptr && ip->mCallbacks != nullptr && ip->mCallbacks->GetHelpStringIndex != nullptr &&
      inActorInfo != nullptr) {
    uint32_t index = ip->mCallbacks->GetHelpStringIndex(inActorInfo->mHostActorRef, inPropertyType, inPropertyIndex1);
    text = HelpTextAt(inTable, index);
  }
  CopyText(outText, inMaxCharacters, text);
}
