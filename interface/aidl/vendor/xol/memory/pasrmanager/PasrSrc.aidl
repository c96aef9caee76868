package vendor.xol.memory.pasrmanager;

/**
 * Who asks for a change of the memory's power state. The values are those of
 * the HIDL PasrSrc; a request may carry any other value, which the manager
 * prints as "Unknown" and the state methods refuse.
 */
@Backing(type="int") @VintfStability
enum PasrSrc {
    PSI_SERVICE = 0,
    POWER_SERVICE = 1,
    PERF_SERVICE = 2,
    PASR_HAL = 3,
}
