package vendor.xol.memory.pasrmanager;

import vendor.xol.memory.pasrmanager.PasrInfo;
import vendor.xol.memory.pasrmanager.PasrPriority;
import vendor.xol.memory.pasrmanager.PasrSrc;
import vendor.xol.memory.pasrmanager.PasrState;
import vendor.xol.memory.pasrmanager.PasrStatus;

/**
 * DDR partial-array self refresh: takes whole DDR segments offline and brings
 * them back online. Every method completes with an OK status; the outcome is
 * its return value. The requests accept any wire value of their enumerations
 * (a value outside them prints as "Unknown"), as the HIDL 1.1 methods accept
 * any number; there is no check of the source as in HIDL 1.0.
 */
@VintfStability
interface IPasrManager {
    /** Takes the online segment with the least allocated memory offline. */
    PasrStatus attemptOffline(in PasrSrc src, in PasrPriority pri);

    /** Brings the first offline segment back online. */
    PasrStatus attemptOnline(in PasrSrc src, in PasrPriority pri);

    /** Takes every suitable online segment offline. */
    PasrStatus attemptOfflineAll(in PasrSrc src, in PasrPriority pri);

    /** Brings every offline segment back online. */
    PasrStatus attemptOnlineAll(in PasrSrc src, in PasrPriority pri);

    /** The geometry; all zero when the manager did not start. */
    PasrInfo getPasrInfo();

    /** Segments online; 0 when the manager did not start. */
    int getOnlineCount();

    /** Segments offline; 0 when the manager did not start. */
    int getOfflineCount();

    /** Declares the source's standing need for online or offline memory. */
    PasrStatus stateEnter(in PasrSrc src, in PasrPriority pri, in PasrState mode);

    /** Ends the source's standing need. */
    PasrStatus stateExit(in PasrSrc src);

    /**
     * MB allocated in one segment, or -1 for a segment that does not exist
     * (a negative number included: it is the HIDL uint32_t's bits) or whose
     * memory cannot be read.
     */
    int getSegmentAllocatedMem(in int segment);

    /**
     * MB allocated in each segment, one figure per segment in table order, -1
     * for a segment whose memory cannot be read; the same figures as the HIDL
     * method's shared-memory region. A handful of figures needs no shared
     * memory: they travel in the reply. Empty when the manager did not start.
     */
    int[] getSegmentAllocatedMemAll();
}
