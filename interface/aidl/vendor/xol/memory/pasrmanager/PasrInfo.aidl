package vendor.xol.memory.pasrmanager;

/**
 * The memory's geometry as the manager sees it: the fields of the HIDL
 * PasrInfo. AIDL has no unsigned types; each field carries the same bits.
 */
@VintfStability
parcelable PasrInfo {
    /** RAM in MB; the HIDL uint32_t. Never above 2^31 - 1 in practice. */
    int ramSize;
    /**
     * Size of one segment in MB, the unit taken offline or brought online;
     * the HIDL uint32_t.
     */
    int segmentSize;
    /** Number of segments; the HIDL uint32_t. */
    int numSegments;
    /**
     * The free memory in MB to keep before taking a segment offline; the
     * HIDL uint64_t with the same 64 bits. The property value is widened with
     * its sign, so a property of -1 reads -1 here and 2^64 - 1 over HIDL.
     */
    long minFree;
}
