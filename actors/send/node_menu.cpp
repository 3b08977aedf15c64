/*
 * Builds the node_name pop-up menu from the devices the instance's port has discovered, and turns
 * a chosen or typed line back into a node_name value. PropertyGetPopupMenuInfo writes "None", the
 * subscribers item and then one line per device, separated by carriage returns, and marks the line
 * matching the current node_name. PropertyPopupMenuSelect reads a line the other way: a line led
 * by an address yields the name after it, the fixed items yield a blank or kSubscribersValue, and
 * a device line yields the text before its universe marker. Both act only on the node_name input.
 */
#include "actors/send/node_menu.h"

#include "actors/send/actor.h"
#include "actors/send/input_values.h"
#include "artnet/port_address.h"
#include "host/text.h"
#include "nodes/artnet_port.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kNoneStr[] = "None";
const char kSubscribersStr[] = "All nodes on this universe";
const char kNoDevicesFoundStr[] = "(No Devices Found)";
const char kNoInternetConnectionStr[] = "(No Internet Connection)";
const char kUniverseMarker[] = " (uni: ";
// Items are separated by a carriage return; the last device line also ends with one.
const char kItemSeparator[] = "\r";

// Appends within a buffer of capacity bytes, cutting at its end and keeping
// the terminator; a buffer of 0 bytes is never written.
class CMenuText {
public:
  // The buffer is emptied at once, so every early return of the menu builder still leaves a
  // terminated, empty menu.
  CMenuText(char *buffer, uint32_t capacity) : mBuffer(buffer), mCapacity(capacity) {
    if (mBuffer != nullptr && mCapacity > 0) mBuffer[0] = '\0';
  }
  // Room is capacity - 1 - length, which stays non-negative because mLength never passes capacity
  // - 1. With capacity 8, length 5 and "None", room is 2, so only "No" is written and the buffer
  // is full.
  void Append(const char *text) {
    if (mBuffer == nullptr || mCapacity == 0) return;
    size_t n = std::strlen(text);
    size_t room = mCapacity - 1 - mLength;
    if (n > room) n = room;
    std::memcpy(mBuffer + mLength, text, n);
    mLength += n;
    mBuffer[mLength] = '\0';
  }

private:
  char *mBuffer;
  size_t mCapacity;
  size_t mLength = 0;
};

// True only for the node_name input; every other property gets no menu and no selection.
bool IsInputOne(uint8_t inPropertyType, uint16_t inPropertyIndex1) {
  return inPropertyType == kPropertyTypeInput && inPropertyIndex1 == kInNodeName;
}

// The name in "n.n.n.n : NAME (u...": the text between the blank-colon-blank
// and the blank before the first "(u" preceded by a blank; empty otherwise.
std::string NameAfterAddress(const char *inLine, uint32_t inAddressLength, bool inMoreData) {
  // The separator is checked only when inMoreData says text follows the address, so p[1] and p[2]
  // are never read past the terminator.
  const char *p = inLine + inAddressLength;
  if (!inMoreData || p[0] != ' ' || p[1] != ':' || p[2] != ' ') return "";
  const char *rest = p + 3;
  if (rest[0] == '\0') return "";
  for (size_t i = 1; rest[i] != '\0'; ++i) {
    if (rest[i] == '(' && rest[i + 1] == 'u' && rest[i - 1] == ' ') return std::string(rest, i - 1);
  }
  return "";
}

} // namespace

// Item numbers are zero-based: 0 is "None", 1 the subscribers item, devices from 2. The selection
// stays 0 unless something matches.
void PropertyGetPopupMenuInfo(CorvalaParameters *ip, ActorInfo *inActorInfo, uint8_t inPropertyType,
                              uint16_t inPropertyIndex1, char *outMenuItemsString, uint32_t inMenuItemsStringBufferSize,
                              uint32_t *outCurrentlySelectedItem) {
  CMenuText menu(outMenuItemsString, inMenuItemsStringBufferSize);
  if (outCurrentlySelectedItem != nullptr) *outCurrentlySelectedItem = 0;
  PluginInfo *info = InfoOf(inActorInfo);
  if (info == nullptr) return;

  // The current node_name, cut to 1023 characters; it is compared with each device's address text
  // and name.
  char current[1024] = {};
  const Value *value = ip->mCallbacks->GetInputPropertyValue(inActorInfo->mHostActorRef, kInNodeName);
  CopyText(current, sizeof current, TextOf(value));

  if (!IsInputOne(inPropertyType, inPropertyIndex1)) return;
  CArtNetPort *port = info->mArtNetPort;
  // With no port there is nothing to discover: the menu is the single no-connection item.
  if (port == nullptr) {
    menu.Append(kNoInternetConnectionStr);
    return;
  }
  // A discovery poll is asked for and the port serviced before the list is read.
  port->PollNetworkForDevices();
  port->Service();

  menu.Append(kNoneStr);
  menu.Append(kItemSeparator);
  menu.Append(kSubscribersStr);
  menu.Append(kItemSeparator);
  uint32_t itemNumber = 1;
  if (IsSubscribersValue(current) && outCurrentlySelectedItem != nullptr) *outCurrentlySelectedItem = itemNumber;

  // One line per device, its pages merged; picked or typed, its long name
  // sends to the device's address.
  const std::vector<CDiscoveredDevice> devices = port->DiscoveredDevices();
  // With no devices the menu still offers "None" and the subscribers item, then the no-devices
  // line.
  if (devices.empty()) {
    menu.Append(kNoDevicesFoundStr);
    return;
  }
  for (const CDiscoveredDevice &device : devices) {
    char addressText[16];
    const uint8_t *address = device.mAddress;
    std::snprintf(addressText, sizeof addressText, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    // A line reads "NAME (uni: LIST / ip: A.B.C.D)"; PropertyPopupMenuSelect cuts it back to NAME
    // at kUniverseMarker.
    const std::string item = device.mName + kUniverseMarker + artnet_port_address_list_text(device.mUniverses) +
                             " / ip: " + addressText + ")" + kItemSeparator;
    menu.Append(item.c_str());
    ++itemNumber;
    // The current choice, typed as an address or picked by name; of equal
    // lines the last one, the newest entry, is marked.
    const bool chosen = std::strcmp(addressText, current) == 0 || (current[0] != '\0' && device.mName == current);
    if (chosen && outCurrentlySelectedItem != nullptr) *outCurrentlySelectedItem = itemNumber;
  }
}

// Returns 1 with a string value in outValue for the node_name input, 0 otherwise or without
// outValue. A null selection is read as an empty line, which gives a blank node_name.
uint8_t PropertyPopupMenuSelect(CorvalaParameters *ip, ActorInfo *, uint8_t inPropertyType, uint16_t inPropertyIndex1,
                                int32_t, const char *inSelectedItem, Value *outValue) {
  if (!IsInputOne(inPropertyType, inPropertyIndex1) || outValue == nullptr) return 0;
  ClearValue(outValue);
  const char *line = inSelectedItem != nullptr ? inSelectedItem : "";

  std::string chosen;
  bool moreData = false;
  // The address test comes first, so a line that begins with a dotted quad is read as an
  // address-led line even if it also holds the universe marker.
  uint32_t addressLength = IsValidNumericIPAddress(line, &moreData);
  if (addressLength != 0) {
    chosen = NameAfterAddress(line, addressLength, moreData);
  } else if (std::strcmp(line, kNoneStr) == 0 || std::strcmp(line, kNoDevicesFoundStr) == 0 ||
             std::strcmp(line, kNoInternetConnectionStr) == 0) {
    chosen.clear();
  } else if (std::strcmp(line, kSubscribersStr) == 0) {
    chosen = std::string(kSubscribersValue);
  } else if (const char *marker = std::strstr(line, kUniverseMarker)) {
    // A device line from the menu: its name ends where " (uni: " begins.
    chosen.assign(line, size_t(marker - line));
  } else {
    // Any other text, such as a typed name or address, is kept as it is.
    chosen = line;
  }
  ip->mCallbacks->CreateStringValue(chosen.c_str(), outValue);
  return 1;
}
