/*
 * Callbacks from the voice recorder that do nothing unless overridden.
 */
#pragma once

class AmrRecorderManagerDelegate
{
public:
    virtual ~AmrRecorderManagerDelegate() = default;
    virtual void levelMeterChanged(float level) { (void)level; }
    virtual void wavToAmrComplete() {}
};
