// The reader's local frame: flat earth for position type 1, else UTM when
// the outputs are in UTM, else east-north-up at the configured origin.

#include "navigation/NaviFile.h"

#include "foundation/ConfigRecord.h"

bool NaviFile::SetOrigin()
{
    if (m_config)
        m_frame =
            LocalFrame({m_config->ORIGIN_LATITUDE_DEG}, {m_config->ORIGIN_LONGITUDE_DEG}, m_config->ORIGIN_DEPTH_M);
    return true;
}

LocalXYZ NaviFile::GeodeticToLocal(double latitude, double longitude, double altitude)
{
    const GeodeticPosition g{{latitude}, {longitude}, altitude};
    if (m_positionType == 1)
        return m_frame.FlatEarth(g);
    if (m_config && m_config->UTM_ZONE_ENABLE) {
        // The zone used is kept, so the next records of the file stay in it.
        const UtmPosition u = LatLonToUtm({latitude}, {longitude}, m_utm);
        m_utm = u.zone;
        return {u.easting, u.northing, altitude};
    }
    return m_frame.EastNorthUp(g);
}
