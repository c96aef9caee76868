package vendor.xol.memory.pasrmanager;

/**
 * The state a source holds the memory in, between stateEnter and stateExit.
 * The values are those of the HIDL PasrState.
 */
@Backing(type="int") @VintfStability
enum PasrState {
    ONLINE = 0,
    OFFLINE = 1,
}
