package vendor.xol.memory.pasrmanager;

/** What a request came to. The values are those of the HIDL PasrStatus. */
@Backing(type="int") @VintfStability
enum PasrStatus {
    /** Refused, or failed. */
    PASR_ERROR = -10,
    /** Memory was taken offline. */
    PASR_OFFLINED = 1,
    /** Memory was brought online. */
    PASR_ONLINED = 2,
    /** Done, with nothing to report beyond that. */
    PASR_SUCCESS = 3,
}
