#pragma once
// The hidden names a save's file has before it takes the output's, and the sweep that removes
// those a killed process left.

#include <string>

// A new hidden name beside FileName that says whose it is:
// ".NAME.hexquill-<boot>-<pid>-<random>.tmp", NAME cut to stay within the system's limit for one
// name. <boot> stands for this boot and this process's PID namespace.
std::string HiddenNameFor(const std::string& FileName);

// Removes the hidden files that saves into Folder left when their process was killed between
// naming a file and renaming it: only names of that shape, made on this boot in this process's
// PID namespace by a process that is gone, and only a regular file no one holds the writer's lock
// on (the writer locks its file before it has a name). Returns how many it removed.
int RemoveStaleTempFiles(const std::string& Folder);

// RemoveStaleTempFiles, once per folder in a few seconds: every save calls it, and a run of many
// outputs into one folder is not worth a look each.
void RemoveStaleTempFilesNowAndThen(const std::string& Folder);
