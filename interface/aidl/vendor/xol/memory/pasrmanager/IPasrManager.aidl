package vendor.xol.memory.pasrmanager;

import vendor.xol.memory.pasrmanager.IPasrStateLease;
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
 *
 * Version 1 has stateEnter and stateExit only: a state entered with them
 * is not tied to the caller's life and lasts until the same source leaves
 * it or the service ends, whoever the caller was. Version 2 adds
 * stateEnterLease, whose state ends with the lease's holder.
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

    /**
     * Declares the source's standing need for online or offline memory. It
     * outlives the caller: only stateExit of the same source ends it.
     */
    PasrStatus stateEnter(in PasrSrc src, in PasrPriority pri, in PasrState mode);

    /**
     * Ends the source's standing need, however it was entered; a lease that
     * held it then holds nothing.
     */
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

    /**
     * Enters the state as stateEnter does, with the same checks and log
     * lines, and ties it to the returned lease (see IPasrStateLease): the
     * state is left once, when the lease is released or its holder drops
     * it or dies. Null when the state was not entered; the log says why,
     * as for stateEnter's PASR_ERROR. Since version 2.
     */
    @nullable IPasrStateLease stateEnterLease(in PasrSrc src, in PasrPriority pri, in PasrState mode);
}
