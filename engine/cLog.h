#pragma once
// Engine-wide helpers: the load-abort flag, the engine log and input files.
#include <fstream>
#include <mutex>
#include <string>

void setLoadAborted(bool value);
bool isLoadAborted();

// "log.txt" in the current folder: emptied once per engine, one line per call.
void clearLog();
void writeLog(const std::string& line);

// Opens a CP1251 path for reading (binary or text).
void openInputFile(std::ifstream& stream, const std::string& path, bool binary);

// Guards the engine's callback map: the GUI, load and streaming threads fire
// events from it while a handler on any of them may replace it.
std::mutex& callbackMutex();

// A name read from a data file is used only when it is a bare file name.
bool isBareFileName(const std::string& name);
