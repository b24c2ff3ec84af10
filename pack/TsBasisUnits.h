#pragma once
// The pack's basic routines in one include: the hexadecimal codec, the header's pieces, output
// naming, the temporary-file save and the shell folder under the pointer.

#include "engine/HeaderText.h"
#include "engine/HexCodec.h"
#include "engine/OutputNaming.h"
#include "engine/SafeSave.h"
#include "pack/ShellFolder.h"
