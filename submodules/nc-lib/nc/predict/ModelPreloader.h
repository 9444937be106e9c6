// Loads every model of a project in a background thread right after it was
// opened, and keeps the loaded models and datasets alive while it lives. A
// host constructs one per open project and destroys it before the project;
// the library never makes one itself.
//
// While it lives the project's caching is on; a model that is deleted or
// whose workset or descriptor changes leaves the cache. The destructor waits
// for the thread.
#pragma once

#include <memory>
#include <thread>

#include <boost/signals2/connection.hpp>

class NCProject;

class SmartModelAndDatsetMemoryCache
{
public:
    explicit SmartModelAndDatsetMemoryCache(const NCProject& project);
    ~SmartModelAndDatsetMemoryCache();
    SmartModelAndDatsetMemoryCache(const SmartModelAndDatsetMemoryCache&) = delete;
    SmartModelAndDatsetMemoryCache& operator=(const SmartModelAndDatsetMemoryCache&) = delete;

    bool IsActive() const { return mbActive; }

private:
    NCProject& mrProject;
    std::thread mThread;
    bool mbActive = false;
    boost::signals2::scoped_connection mModelDestroying;
    boost::signals2::scoped_connection mWorksetChanged;
    boost::signals2::scoped_connection mModelChanged;
};
