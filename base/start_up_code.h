#pragma once
// VARMELLO_START_UP_CODE marks a function that runs once, while the program starts (a module's
// route mounting). It is placed beside the static initialisers in ".text.startup", which the
// linker keeps as one stretch of the program's text: the start then faults in that stretch
// instead of a page (and the 64 KiB the kernel maps around each fault) in every module's code,
// which keeps the idle service's resident size down.
#define VARMELLO_START_UP_CODE [[gnu::section(".text.startup.varmello")]]
