package vendor.xol.memory.pasrmanager;

/**
 * How pressing a request is. The values are those of the HIDL PasrPriority;
 * any other value is accepted and handled as by the 1.1 HIDL methods.
 */
@Backing(type="int") @VintfStability
enum PasrPriority {
    NONE = 0,
    LOW = 1,
    CRITICAL = 2,
    LOW_ACTIVE = 3,
}
