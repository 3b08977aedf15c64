// The sender's property definition string and help texts.
#include "actors/send/texts.h"

// The raw_dmx record carries three fields past its initial value, and the
// update record a single TAB before its initial value: the host reads them as written.
const char sPropertyDefinitionString[] =
    "INPROP\t\tnode_name\t\ttgnd\tstring\t\tpopup,text\t\t\t*\t\t*\t\t\r"
    "INPROP\t\tuniverse\t\tanun\tint\t\t\tnumber\t\t\t\t0\t\t32767\t\t0\r"
    "INPROP\t\tintf_addr\t\tipad\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
    "INPROP\t\tupdate\t\t\tfreq\tfloat\t\thertz,number\t\t0.0\t\t999.0\t60.0\r"
    "INPROP\t\traw_dmx\t\t\trdmx\tstring\t\ttext\t\t\t\t*\t\t*\t\t00\t\t*\t\t*\t\t1\r"
    "INPROP\t\tsync\t\t\tansy\tbool\t\tonoff\t\t\t\t0\t\t1\t\t0\r"
    "OUTPROP\tready\t\t\tanrd\tbool\t\tonoff\t\t\t\t0\t\t1\t\t0\r"
    "OUTPROP\tintf_addr\t\tndad\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
    "OUTPROP\tAN_subnet\t\tansn\tint\t\t\tnumber\t\t\t\t0\t\t15\t\t0\r"
    "OUTPROP\tAN_universe\t\tanpt\tint\t\t\tnumber\t\t\t\t0\t\t15\t\t0\r";

// One help text per entry, in order: a description of the actor, then the inputs in the order of
// sPropertyDefinitionString (node_name, universe, intf_addr, update, raw_dmx, sync), then the
// outputs (ready, intf_addr, AN_subnet, AN_universe). That makes eleven texts for ten properties,
// so an added or moved property needs its help text at the matching place.
const char *const sHelpStrings[] = {
    "Sends DMX channel data to an ArtNet DMX receiver. The 'name/addr' input, together with the 'universe' "
    "input defines the specific ArtNet node that will receive data from this actor.",
    "The ArtNet node name or the IP address of an ArtNet node. Leave this property blank to broadcast ArtNet "
    "to all nodes connected to the network interface specified by 'intf addr'. Or, click this input and choose "
    "a node name from a pop-up menu showing all ArtNet nodes currently attached to the network. ArtNet will "
    "sent to that node as long it has been discovered on the network. Alternatively, you may enter an IP "
    "address in the form n.n.n.n where 'n' is number between 0 and 255. This will direct packets to ArtNet "
    "nodes at the specified IP address. (See help for the 'intf addr' property for information on how you can "
    "transmit on packets via specific network interface.)",
    "The zero-based universe on which ArtNet DMX packets will be transmitted by this actor, 0 to 32767. This "
    "value is a 15-bit ArtNet Port-Address comprised of three parts: the seven-bit ArtNet 'net' (bits 8 to 14), "
    "the four-bit ArtNet 'subnet' (bits 4 to 7) and the four-bit ArtNet 'universe' (bits 0 to 3); values 0 to "
    "255 are on net 0. Values below 0 count as 0 and values above 32767 as 32767. When you enter a universe "
    "number here, the 'AN sub net' and 'AN universe' output properties will update to reflect the ArtNet "
    "subnet and ArtNet universe specified by this number.",
    "The IP address of the network interface through which ArtNet packets will be sent. Normally, you should "
    "leave this property blank so that packets will be sent via the first network interface discovered on "
    "this computer. If you have multiple network interfaces, you can enter an IP address here to specify the "
    "specific interface to use when sending ArtNet. The IP address should be in the form n.n.n.n where n is a "
    "number between 0 and 255. If you leave this input blank, the actual IP address of the network interface "
    "used by this actor is shown at the 'intf addr' output.",
    "The maximum frequency at which ArtNet packets will be sent. Sending ArtNet packets too quickly may "
    "overload your system, so we recommend you set this to a non-zero value. To send ArtNet packets as fast "
    "as possible, set this value to 0.",
    "This text input receives a list of two-digit hexadecimal values to send via ArtNet. The values must be "
    "between 00 and FF. For example, if you want to send to the first three DMX outputs you could enter a "
    "value like 1080FF to send the values 16, 128 and 255. In this case, the remaining values in the 512 DMX "
    "frame will be set to zero. To output an entire DMX frame, you would provide a total of 512 two-digit "
    "hexadecimal values. Note that the number of characters must be even, and all of the hexadecimal values "
    "must be between 0 and F, or no data will be sent.",
    "Turn this on to send an ArtSync packet after the DMX frames of each host tick. Nodes that support "
    "ArtSync hold their outputs until it arrives, so that all universes of a tick change at the same moment "
    "and a moving image does not tear along universe boundaries. Instances on one network interface send one "
    "ArtSync per tick between them. It adds at most one host tick of delay. Leave it off for nodes that do "
    "not support ArtSync.",
    "An output of 'on' indicates that the Art Net node was successfully created and is ready to send DMX data "
    "on the universe specified by the 'universe' input.",
    "The IP address for the network interface used to transmit ArtNet data. This output is helpful when you "
    "leave the 'intf addr' input empty, as this output will report the IP address of the network interface "
    "that is being used to transmit ArtNet DMX packets.",
    "The Art Net subnet on which DMX data will be sent. This is bits 4 to 7 of the value given by the "
    "'universe' input property.",
    "The Art Net universe on which DMX data will be sent. This is the lower four bits of the value given by "
    "the 'universe' input property.",
};

// Computed from the array, so it follows any text added or removed; it is eleven here.
const size_t kHelpStringCount = sizeof sHelpStrings / sizeof sHelpStrings[0];
