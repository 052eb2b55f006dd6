/*
 * Chooses the display CreateDisplayService builds: the factory set by SetDisplayServiceFactory or
 * UseHeadlessDisplay if one is set and not empty, else the SDL display; a mutex guards the
 * factory.
 */
#include "host/display_service.h"

#include <mutex>

#include "host/display_headless.h"
#include "host/display_sdl.h"

namespace host {
namespace {

std::mutex gFactoryMutex;
DisplayServiceFactory gFactory;

}  // namespace

std::unique_ptr<DisplayService> CreateDisplayService() {
  // The factory is copied under the lock and called after releasing it, so a factory that itself
  // calls SetDisplayServiceFactory cannot deadlock.
  DisplayServiceFactory factory;
  {
    std::lock_guard lock(gFactoryMutex);
    factory = gFactory;
  }
  if (factory) return factory();
  return std::make_unique<SdlDisplay>();
}

void SetDisplayServiceFactory(DisplayServiceFactory factory) {
  std::lock_guard lock(gFactoryMutex);
  gFactory = std::move(factory);
}

void UseHeadlessDisplay() {
  SetDisplayServiceFactory([] { return std::make_unique<HeadlessDisplay>(); });
}

}  // namespace host
