#include "Search/SearchResources.h"

#include <QtCore/QtGlobal>

// Outside any namespace: the resource's initialiser is a global function.
static void registerSearchResources()
{
    Q_INIT_RESOURCE(Search);
}

void SearchResources::init()
{
    static const bool done = (registerSearchResources(), true);
    (void)done;
}
