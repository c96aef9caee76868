package vendor.xol.memory.pasrmanager;

/**
 * A source's standing state held by a client: IPasrManager.stateEnterLease
 * returns it. The state is left once, by release() or when the last
 * reference to the lease is gone, whichever comes first. A holder that dies
 * drops its references with it, so a state held this way ends with its
 * holder: the service holds no reference of its own.
 *
 * The lease holds only the state its own stateEnterLease entered. Once that
 * state has ended by any other way (stateExit of the same source, through
 * either interface), the lease holds nothing: a state the source enters
 * later, by stateEnter or by another lease, is that call's own, and this
 * lease's release() or death leaves it alone. While the lease holds its
 * state, stateEnter and stateEnterLease of the same source are refused as
 * for any entered state ("Source cannot be in multiple states").
 */
@VintfStability
interface IPasrStateLease {
    /**
     * Leaves the state, as stateExit would with the same log line, when this
     * lease still holds it. Later calls, and a call on a lease whose state
     * ended otherwise, do nothing.
     */
    void release();
}
