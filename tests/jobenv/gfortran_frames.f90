! Writes the reference files of the framing test: four records of 0, 1, 17
! and 1000 eight-byte integers, in host order (native.bin) and big-endian
! (big.bin). Word k of record r holds r*1000000 + k, negated for odd k, and
! then shifted by 2**40 so that every byte of a word matters.
program gfortran_frames
  implicit none
  integer, parameter :: sizes(4) = (/ 0, 1, 17, 1000 /)
  integer(8) :: w(1000)
  integer :: r, k

  open(10, file='native.bin', form='unformatted', access='sequential', status='replace')
  open(11, file='big.bin', form='unformatted', access='sequential', status='replace', &
       convert='big_endian')
  do r = 1, 4
    do k = 1, sizes(r)
      w(k) = int(r, 8) * 1000000_8 + int(k, 8) + 1099511627776_8 * int(k, 8)
      if (mod(k, 2) == 1) w(k) = -w(k)
    end do
    write(10) w(1:sizes(r))
    write(11) w(1:sizes(r))
  end do
  close(10)
  close(11)
end program gfortran_frames
