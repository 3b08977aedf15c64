// A loadable module that is not an actor plug-in: it has no GetActorInfo.
extern "C" int NotAnActorEntryPoint() { return 0; }
