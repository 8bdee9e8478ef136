/*
 * One atomic pointer holds the process-wide uploader, which setShared swaps and shared reads from
 * any thread.
 */
#include "NBChatUploading.h"

#include <atomic>

namespace {
std::atomic<NBChatUploading*> g_uploader{nullptr};
}

void NBChatUploading::setShared(NBChatUploading* uploader)
{
    g_uploader = uploader;
}

NBChatUploading* NBChatUploading::shared()
{
    return g_uploader.load();
}
