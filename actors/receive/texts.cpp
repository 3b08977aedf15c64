// The receiver's property definition string and help texts.
#include "actors/receive/texts.h"

// Each row defines one property as tab-separated fields: input or output, name, four-character id,
// value type, kind of control, minimum, maximum and default, and the row ends with '\r'. Rows
// number the properties from 1 in the order of actor.h's enums: universe, node_name, intf_addr and
// channels as inputs; active, intf_addr, AN_subnet, AN_universe, data_rcv and chan_0 as outputs.
// chan_0 is output kFirstChannelOutput, and its id ot01 is kTemplateOutputId, the model
// MatchChannelOutputs passes to every output it adds. Adding or moving a row also means
// renumbering those enums.
const char sPropertyDefinitionString[] = "INPROP\t\tuniverse\t\tanun\tint\t\t\tnumber\t\t\t\t0\t\t32767\t\t0\r"
                                         "INPROP\t\tnode_name\t\tndnm\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
                                         "INPROP\t\tintf_addr\t\tipad\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
                                         "INPROP\t\tchannels\t\tchnl\tstring\t\ttext\t\t\t\t*\t\t*\t\t1\r"
                                         "OUTPROP\tactive\t\t\tanrd\tbool\t\tonoff\t\t\t\t0\t\t1\t\t0\r"
                                         "OUTPROP\tintf_addr\t\tndad\tstring\t\ttext\t\t\t\t*\t\t*\t\t\r"
                                         "OUTPROP\tAN_subnet\t\tsubn\tint\t\t\tnumber\t\t\t\t0\t\t15\t\t0\r"
                                         "OUTPROP\tAN_universe\t\tport\tint\t\t\tnumber\t\t\t\t0\t\t15\t\t0\r"
                                         "OUTPROP\tdata_rcv\t\totrg\tbool\t\ttrig\t\t\t\t0\t\t1\t\t0\r"
                                         "OUTPROP\tchan_0\t\t\tot01\tint\t\t\tnumber\t\t\t\t0\t\t255\t\t0\r";

// The entries come in the same order as the definition rows, after one text for the whole actor:
// four input texts, then six output texts. GetHelpString lowers any output index above
// kChannelOutputHelpIndex1 to it, so the last entry serves every channel output; an entry inserted
// before it has to move that constant as well.
const char *const sHelpStrings[] = {
    "Receives DMX channel data to an ArtNet DMX transmitter. The 'universe' input defines ArtNet subnet and ArtNet universe on which ArtNet messages will be received by this actor. The optional 'intf addr' allows you to receive data on a specific network adapter, which determines the actual target IP address of this node. This node can be discovered by ArtNet node on the same network interface.",
    "The zero-based universe on which ArtNet DMX packets will be received by this actor, 0 to 32767. This value is a 15-bit ArtNet Port-Address comprised of three parts: the seven-bit ArtNet 'net' (bits 8 to 14), the four-bit ArtNet 'subnet' (bits 4 to 7) and the four-bit ArtNet 'universe' (bits 0 to 3); values 0 to 255 are on net 0. Values below 0 count as 0 and values above 32767 as 32767. When you enter a universe number here, the 'AN sub net' and 'AN universe' output properties will update to reflect the ArtNet subnet and ArtNet universe specified by this number.",
    "The node name for this ArtNet node. ArtNet nodes have both a long and short name. Leave this input blank to use a default long name of 'Corvala Beamcatch' and a short name of 'corv-recv'. If you enter text here, then it will be used for both the long and short name of this ArtNet node. Short names are limited to 18 characters; if you enter a name longer than this, it will be truncated.",
    "The IP address of the network interface through which ArtNet packets will be received. Normally, you should leave this property blank so that packets will be received via the first network interface discovered on this computer. If you have multiple network interfaces, you can enter an IP address here to specify the specific interface to use when receiving ArtNet. The IP address should be in the form n.n.n.n where n is a number between 0 and 255. If you leave this input blank, the actual IP address of the network interface used by this actor is shown at the 'intf addr' output.",
    "The list of dmx channels you wish to receive, with channel numbers between 1 and 512 inclusive. You can specify individual channels or ranges and separate them with commas. For example, to receive channels 10, 11, 12, 15 and 17, you would enter 10-12,15,17. Upon chaning this input, the outputs will change to reflect the list of channels you have specified.",
    "An output of 'on' indicates that the Art Net node was successfully created and is ready to receive DMX data on the universe specified by the 'universe' input.",
    "The IP address for the network interface used to receive ArtNet data. This output is helpful when you leave the 'intf addr' input empty, as this output will report the IP address of the network interface that is being used to receive ArtNet DMX packets.",
    "The Art Net sub_net on which DMX data will be received. This is bits 4 to 7 of the value given by the 'universe' input property.",
    "The Art Net universe on which DMX data will be received. This is the lower four bits of the value given by the 'universe' input property.",
    "Sends a trigger whenever new data has been received.",
    "The individual channel outputs received on the universe specified by the ArtNet port and sub-net values.",
};

// The count is derived from the array itself, so it stays right as entries are added;
// CopyHelpString receives it through the span.
const size_t kHelpStringCount = sizeof sHelpStrings / sizeof sHelpStrings[0];
